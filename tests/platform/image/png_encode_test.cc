#include "platform/image/png_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/decoded_png.h"

namespace platform::image {
namespace {

struct Picture {
  int width;
  int height;
  std::vector<std::uint8_t> rgba;
};

// `colours` distinct colours in a pattern, `alpha` for every pixel whose index is odd.
Picture Pattern(int width, int height, int colours, std::uint8_t alpha) {
  Picture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int i = 0; i < width * height; ++i) {
    const int c = (i * 7 + i / width) % colours;
    p.rgba[4 * i] = static_cast<std::uint8_t>(c * 37);
    p.rgba[4 * i + 1] = static_cast<std::uint8_t>(c * 11 + c / 256);
    p.rgba[4 * i + 2] = static_cast<std::uint8_t>(255 - c);
    p.rgba[4 * i + 3] = i % 2 ? alpha : 0xFF;
  }
  return p;
}

// Every encoding chosen decodes (by libpng) to exactly the pixels given, in the smallest
// lossless colour type: a wrong palette index, a lost alpha or a bad filter would show here.
TEST(EncodePng, IsLosslessInTheSmallestColourType) {
  struct {
    const char* name;
    Picture picture;
    int colourType;  // 3 palette, 2 RGB, 6 RGBA
  } cases[] = {
      {"two colours", Pattern(64, 64, 2, 0xFF), 3},
      {"256 colours with transparency", Pattern(64, 48, 128, 0x40), 3},
      {"fully transparent pixels", Pattern(16, 16, 3, 0x00), 3},
      {"257 colours, opaque", Pattern(64, 64, 257, 0xFF), 2},
      {"many colours, translucent", Pattern(33, 17, 1000, 0x80), 6},
      {"one pixel", Pattern(1, 1, 1, 0xFF), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int level : {kPngFastestLevel, kPngDefaultLevel, kPngSmallestLevel}) {
      auto png = EncodePng(c.picture.rgba, c.picture.width, c.picture.height, level);
      ASSERT_TRUE(png.has_value()) << png.error().message();
      const auto decoded = test_support::DecodePng(*png);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->color_type, c.colourType);
      EXPECT_EQ(decoded->width, c.picture.width);
      EXPECT_EQ(decoded->height, c.picture.height);
      EXPECT_EQ(decoded->rgba, c.picture.rgba);
    }
  }
}

TEST(EncodePng, RefusesWhatIsNoImage) {
  const std::vector<std::uint8_t> four(4, 0xFF);
  EXPECT_FALSE(EncodePng(four, 0, 1).has_value());
  EXPECT_FALSE(EncodePng(four, 2, 1).has_value());
  EXPECT_FALSE(EncodePng({}, 1, 1).has_value());
  EXPECT_TRUE(EncodePng(four, 1, 1).has_value());
}

}  // namespace
}  // namespace platform::image
