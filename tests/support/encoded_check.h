#pragma once

// Checks shared by the WebP and AVIF tests.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/image/image.h"
#include "support/encoders.h"

namespace test_support {

// The decoded image shows the file's two colours, compared after premultiplying as decoders
// report pixels: exactly for lossless files, within `tolerance` per channel otherwise. Pixels
// next to the split are left out, since lossy coding blurs edges.
inline void ExpectColours(const platform::image::Image& img, const Encoded& file, int tolerance) {
  auto straight = [](std::uint32_t c) {
    return platform::image::FromStraight8(c >> 24 & 0xFF, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
  };
  auto near = [&](platform::image::Rgba got, platform::image::Rgba want) {
    const int slack = file.exact ? 0 : tolerance;
    return std::abs(got.r - want.r) <= slack && std::abs(got.g - want.g) <= slack &&
           std::abs(got.b - want.b) <= slack && std::abs(got.a - want.a) <= slack;
  };
  const int y = file.height / 2;
  for (int x : {0, file.split - 2, file.split + 1, file.width - 1}) {
    if (x < 0 || x >= file.width) continue;
    const platform::image::Rgba want = straight(x < file.split ? file.left : file.right);
    const platform::image::Rgba got = img.At(x, y);
    EXPECT_TRUE(near(got, want)) << "at (" << x << ", " << y << "): got " << int(got.r) << ","
                                 << int(got.g) << "," << int(got.b) << "," << int(got.a) << " want "
                                 << int(want.r) << "," << int(want.g) << "," << int(want.b) << ","
                                 << int(want.a);
  }
}

}  // namespace test_support
