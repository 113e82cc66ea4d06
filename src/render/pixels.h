#pragma once

#include <cstdint>
#include <vector>

namespace render {

// An image as straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 4 * width * height bytes

  // The four channels of the pixel at (x, y), which must lie inside.
  const std::uint8_t* At(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  std::uint8_t* At(int x, int y) {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

}  // namespace render
