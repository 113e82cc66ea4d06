#include "platform/image/image.h"

#include <gtest/gtest.h>

namespace platform::image {
namespace {

// The colour model: straight 8-bit channels come out as ((c * 257 * a) / 255) / 256.
TEST(ColorModel, PremultipliesAndKeepsTheHighByte) {
  struct {
    Rgba straight;
    Rgba want;
  } cases[] = {
      {{255, 0, 0, 255}, {255, 0, 0, 255}},  // opaque colours are unchanged
      {{0xEF, 0xC2, 0x5D, 255}, {0xEF, 0xC2, 0x5D, 255}},
      {{200, 100, 50, 0}, {0, 0, 0, 0}},  // fully transparent reads as black, alpha 0
      {{255, 255, 255, 128}, {128, 128, 128, 128}},
      // 7 * 257 * 109 / 255 = 768 -> 3, where 8-bit arithmetic (7 * 109 / 255) gives 2.
      {{7, 1, 255, 109}, {3, 0, 109, 109}},
      {{1, 1, 1, 255}, {1, 1, 1, 255}},
      {{10, 20, 30, 1}, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.straight.r) << "," << int(c.straight.g) << ","
                                    << int(c.straight.b) << "," << int(c.straight.a));
    EXPECT_EQ(FromStraight8(c.straight.r, c.straight.g, c.straight.b, c.straight.a), c.want);
  }
  // 16-bit input keeps its precision until the high byte is taken: 0x80FF at alpha 0xFFFF is
  // 0x80, while rounding the samples to 8 bits first would give 0x81.
  EXPECT_EQ(FromStraight16(0x80FF, 0, 0xFFFF, 0xFFFF), (Rgba{0x80, 0, 0xFF, 0xFF}));
  EXPECT_EQ(FromStraight16(0xFFFF, 0xFFFF, 0xFFFF, 0x8000), (Rgba{0x80, 0x80, 0x80, 0x80}));
}

TEST(Image, PixelsLiveInsideBoundsThatMayNotStartAtZero) {
  Image img(Rect{2, 3, 5, 5});
  EXPECT_EQ(img.bounds(), (Rect{2, 3, 5, 5}));
  EXPECT_EQ(img.At(2, 3), Rgba{});
  img.Set(4, 4, Rgba{1, 2, 3, 4});
  img.Set(2, 3, Rgba{9, 9, 9, 9});
  EXPECT_EQ(img.At(4, 4), (Rgba{1, 2, 3, 4}));
  EXPECT_EQ(img.At(2, 3), (Rgba{9, 9, 9, 9}));
  EXPECT_EQ(img.At(3, 3), Rgba{});
  // Outside the bounds: reads are transparent and writes vanish.
  for (auto [x, y] : {std::pair{1, 3}, {5, 4}, {2, 2}, {4, 5}, {0, 0}}) {
    img.Set(x, y, Rgba{7, 7, 7, 7});
    EXPECT_EQ(img.At(x, y), Rgba{}) << x << "," << y;
  }
  EXPECT_EQ(img.At(4, 4), (Rgba{1, 2, 3, 4}));
}

TEST(Image, EmptyRectangleHasNoPixels) {
  Image img(Rect{3, 4, 3, 9});
  EXPECT_EQ(img.bounds(), (Rect{3, 4, 3, 9}));
  EXPECT_EQ(Image(Rect{5, 5, 2, 9}).bounds(), (Rect{5, 5, 5, 5}));
  EXPECT_EQ(img.At(3, 4), Rgba{});
  img.Set(3, 4, Rgba{1, 1, 1, 1});
  EXPECT_EQ(img.At(3, 4), Rgba{});
}

TEST(PixelLimit, AllowsUpToTheBoundInAnyShape) {
  EXPECT_TRUE(WithinPixelLimit(4096, 4096));
  EXPECT_TRUE(WithinPixelLimit(1, kMaxPixels));
  EXPECT_TRUE(WithinPixelLimit(0, 1'000'000'000));
  EXPECT_FALSE(WithinPixelLimit(4097, 4096));
  EXPECT_FALSE(WithinPixelLimit(65535, 65535));
  EXPECT_FALSE(WithinPixelLimit(2, kMaxPixels / 2 + 1));
  EXPECT_FALSE(WithinPixelLimit(-1, 1));
}

}  // namespace
}  // namespace platform::image
