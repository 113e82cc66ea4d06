#include "colorfinder/colorfinder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace colorfinder {
namespace {

using platform::image::Image;
using platform::image::Rect;
using platform::image::Rgba;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGrey{128, 128, 128, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kGold{0xEF, 0xC2, 0x5D, 0xFF};

// An image over `bounds` whose pixel at (x, y) is paint(x, y).
Image Paint(Rect bounds, const std::function<Rgba(int, int)>& paint) {
  Image img(bounds);
  for (int y = bounds.min_y; y < bounds.max_y; ++y) {
    for (int x = bounds.min_x; x < bounds.max_x; ++x) img.Set(x, y, paint(x, y));
  }
  return img;
}

Image Fill(int w, int h, Rgba c) {
  return Paint(Rect{0, 0, w, h}, [c](int, int) { return c; });
}

Rgba Find(const Image& img) {
  ColorFinder finder;
  auto got = finder.FindMainColor(img);
  EXPECT_TRUE(got.has_value());
  return got.value_or(Rgba{1, 2, 3, 4});
}

TEST(Weight, FavoursSaturatedColoursAndIgnoresAlpha) {
  struct {
    Rgba c;
    double want;
  } cases[] = {
      {kGrey, 1},
      {kWhite, 1},
      {kBlack, 1},
      {Rgba{0, 0, 0, 0}, 1},
      {kRed, 130050.0 / 65535 * 1000 + 1},
      {Rgba{255, 255, 0, 255}, 1985.4357976653696},
      {Rgba{255, 0, 0, 7}, 1985.4357976653696},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b));
    EXPECT_DOUBLE_EQ(weight(c.c), c.want);
  }
  EXPECT_NEAR(weight(kGold), 512.818, 0.001);
}

TEST(FindMainColor, AnswersForWholeImages) {
  // 99 % mid-grey, 100 red pixels in the middle: red sums to about 198,544, grey to 9,900.
  const Image greyWithRed = Paint(Rect{0, 0, 100, 100}, [](int x, int y) {
    return x >= 45 && x < 55 && y >= 45 && y < 55 ? kRed : kGrey;
  });
  // 64 white pixels inside a border of 36 black ones: both weigh 1, the larger area wins.
  const Image whiteInBlack = Paint(Rect{0, 0, 10, 10}, [](int x, int y) {
    return x == 0 || y == 0 || x == 9 || y == 9 ? kBlack : kWhite;
  });
  struct {
    std::string_view name;
    Image img;
    Rgba want;
  } cases[] = {
      {"one opaque colour, alpha dropped", Fill(16, 16, kGold), Rgba{0xEF, 0xC2, 0x5D, 0}},
      {"no pixels", Image(Rect{0, 0, 0, 5}), Rgba{0, 0, 0, 0}},
      {"fully transparent reads as black", Fill(16, 16, Rgba{0, 0, 0, 0}), Rgba{0, 0, 0, 0}},
      // Premultiplied channels are taken as they are, not divided by alpha.
      {"half-transparent red", Fill(4, 4, Rgba{128, 0, 0, 128}), Rgba{128, 0, 0, 0}},
      {"a little saturation beats much grey", greyWithRed, Rgba{255, 0, 0, 0}},
      {"greys by pixel count", whiteInBlack, Rgba{255, 255, 255, 0}},
      {"origin away from (0, 0)", Paint(Rect{-7, 30, -3, 34}, [](int, int) { return kGold; }),
       Rgba{0xEF, 0xC2, 0x5D, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.img), c.want);
  }
}

TEST(FindMainColor, SamplesEverySecondPixelAbove160By160) {
  // A grey image with one red column and one red row at offset 1 from its origin: read in full
  // up to 25600 pixels, so red wins; above that only even offsets are sampled and red is never
  // seen. Catches an off-by-one in the bound and sampling by absolute rather than relative
  // position.
  auto oddRed = [](Rect b) {
    return Paint(b,
                 [b](int x, int y) { return x == b.min_x + 1 || y == b.min_y + 1 ? kRed : kGrey; });
  };
  auto evenRed = [](Rect b) {
    return Paint(b, [b](int x, int) { return x == b.min_x + 2 ? kRed : kGrey; });
  };
  const Rgba red{255, 0, 0, 0};
  const Rgba grey{128, 128, 128, 0};
  struct {
    std::string_view name;
    Image img;
    Rgba want;
  } cases[] = {
      {"160 x 160 read in full", oddRed(Rect{0, 0, 160, 160}), red},
      {"161 x 160 sampled", oddRed(Rect{0, 0, 161, 160}), grey},
      {"160 x 161 sampled", oddRed(Rect{0, 0, 160, 161}), grey},
      {"odd origin, odd offset not sampled", oddRed(Rect{1, 3, 201, 203}), grey},
      {"odd origin, even offset sampled", evenRed(Rect{1, 3, 201, 203}), red},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.img), c.want);
  }
}

TEST(FindMainColor, CoarseBucketOfShadesBeatsALargerSingleColour) {
  // 30 pure-red pixels against three blue shades of 20 pixels each. Red is the most frequent
  // exact colour, but the blues share the winning coarse bucket, and the answer is the
  // heaviest shade inside it. A finder that ranks exact colours alone would answer red.
  const Image img = Paint(Rect{0, 0, 90, 1}, [](int x, int) {
    if (x < 30) return kRed;
    if (x < 50) return Rgba{0, 0, 255, 255};
    if (x < 70) return Rgba{0, 0, 254, 255};
    return Rgba{0, 0, 253, 255};
  });
  EXPECT_EQ(Find(img), (Rgba{0, 0, 255, 0}));
}

TEST(FindMainColor, ShadesSeparatedOnlyInTheLastPass) {
  const Rgba a{0x20, 0x40, 0xF0, 0xFF};
  const Rgba b{0x20, 0x42, 0xF0, 0xFF};
  struct {
    int countA, countB;
    Rgba want;
  } cases[] = {{3, 5, Rgba{0x20, 0x42, 0xF0, 0}}, {5, 3, Rgba{0x20, 0x40, 0xF0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.countA);
    const Image img =
        Paint(Rect{0, 0, c.countA + c.countB, 1}, [&](int x, int) { return x < c.countA ? a : b; });
    EXPECT_EQ(Find(img), c.want);

    // Pass 3 still holds both shades in one bucket of 6 bits per channel.
    ColorFinder finder;
    finder.setImageForTest(img);
    const shiftedRGBA pass3 = finder.findMainColor(2, shiftedRGBA{Rgba{0x02, 0x04, 0x0F, 0}, 4});
    EXPECT_EQ(pass3, (shiftedRGBA{Rgba{0x08, 0x10, 0x3C, 0}, 2}));
  }
}

TEST(FindMainColor, PassesOnlyCountPixelsInTheTarget) {
  // Red outnumbers gold, but a pass restricted to gold's coarse bucket sees gold alone; a
  // target that no pixel falls into gives the zero key.
  const Image img = Paint(Rect{0, 0, 10, 1}, [](int x, int) { return x < 8 ? kRed : kGold; });
  ColorFinder finder;
  finder.setImageForTest(img);
  EXPECT_EQ(finder.findMainColor(6, std::nullopt), (shiftedRGBA{Rgba{3, 0, 0, 0}, 6}));
  EXPECT_EQ(finder.findMainColor(0, shiftedRGBA{Rgba{3, 3, 1, 0}, 6}),
            (shiftedRGBA{Rgba{0xEF, 0xC2, 0x5D, 0}, 0}));
  EXPECT_EQ(finder.findMainColor(0, shiftedRGBA{Rgba{0, 3, 0, 0}, 6}), shiftedRGBA{});
}

}  // namespace
}  // namespace colorfinder
