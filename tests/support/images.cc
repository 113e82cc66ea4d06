#include "support/images.h"

#include "support/image_builder.h"

namespace test_support {

using test_support::Le16;
using test_support::Le32;

std::string Png(std::uint32_t width, std::uint32_t height) {
  test_support::PngLayout layout{.width = width, .height = height};
  const std::string row = [width] {
    std::string out;
    for (std::uint32_t x = 0; x < width; ++x) out += std::string("\x20\x80\xE0\xFF", 4);
    return out;
  }();
  layout.rows.assign(height, row);
  return test_support::Png(layout);
}

std::string Gif(std::uint16_t width, std::uint16_t height) {
  // One pixel of colour 0 in the frame: whole at 1 by 1; larger sizes are measured from the
  // screen descriptor only.
  return test_support::Gif({.screen_width = width,
                            .screen_height = height,
                            .global_palette = {{0, 0, 0}, {0xFF, 0xFF, 0xFF}},
                            .width = width,
                            .height = height,
                            .pixels = {0}});
}

std::string JpegHeader(std::uint16_t width, std::uint16_t height) {
  // The explicit length is needed because the literal holds a zero byte, at which a plain C string
  // would end.
  std::string jpeg("\xFF\xD8\xFF\xC0\x00\x0B\x08", 7);
  // Height comes before width, each with its high byte first: a height of 300 is written as 0x01,
  // 0x2C.
  jpeg.push_back(static_cast<char>(height >> 8));
  jpeg.push_back(static_cast<char>(height));
  jpeg.push_back(static_cast<char>(width >> 8));
  jpeg.push_back(static_cast<char>(width));
  jpeg += std::string("\x01\x01\x11\x00\xFF\xD9", 6);
  return jpeg;
}

std::string Bmp(std::int32_t width, std::int32_t height) {
  return test_support::Bmp(
      {.width = width,
       .height = height,
       .rows = std::vector<std::string>(static_cast<std::size_t>(height < 0 ? -height : height),
                                        std::string(static_cast<std::size_t>(width) * 3, '\x40'))});
}

std::string Ico16And256() {
  const std::string small = Png(16, 16);
  const std::string large = Png(256, 256);
  // The image data starts after the 6-byte directory header and two 16-byte entries, so at byte
  // 38; the second image starts at 38 plus the size of the first. The offsets hold only while the
  // images are appended in the order of their entries.
  const std::uint32_t first = 6 + 2 * 16;
  auto entry = [](std::uint8_t edge, const std::string& data, std::uint32_t offset) {
    return std::string{static_cast<char>(edge), static_cast<char>(edge), 0, 0} + Le16(1) +
           Le16(32) + Le32(static_cast<std::uint32_t>(data.size())) + Le32(offset);
  };
  return Le16(0) + Le16(1) + Le16(2) + entry(16, small, first) +
         entry(0, large, first + static_cast<std::uint32_t>(small.size())) + small + large;
}

}  // namespace test_support
