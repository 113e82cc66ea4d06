#pragma once

// Promises every decoded image keeps, whatever its format.

#include <cstdint>
#include <string>

#include "check.h"
#include "platform/image/image.h"

namespace fuzz {

// Within the pixel bound, and every pixel premultiplied: no colour channel above alpha. Large
// images are sampled, so one input stays quick.
inline void CheckDecodedImage(const platform::image::Image& img) {
  const auto& b = img.bounds();
  FUZZ_CHECK(b.min_x <= b.max_x && b.min_y <= b.max_y, "inverted bounds");
  FUZZ_CHECK(platform::image::WithinPixelLimit(b.Dx(), b.Dy()),
             std::to_string(b.Dx()) + "x" + std::to_string(b.Dy()));
  const std::int64_t pixels = std::int64_t{b.Dx()} * b.Dy();
  const std::int64_t step = pixels > (1 << 16) ? pixels / (1 << 16) + 1 : 1;
  for (std::int64_t i = 0; i < pixels; i += step) {
    const int x = b.min_x + static_cast<int>(i % b.Dx());
    const int y = b.min_y + static_cast<int>(i / b.Dx());
    const platform::image::Rgba p = img.At(x, y);
    FUZZ_CHECK(p.r <= p.a && p.g <= p.a && p.b <= p.a, "pixel not premultiplied");
  }
}

}  // namespace fuzz
