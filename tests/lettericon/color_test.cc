#include "lettericon/color.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "lettericon/contrast_internal.h"

namespace lettericon {
namespace {

TEST(ColorFromHex, AcceptsSixDigitsWithOptionalHash) {
  constexpr Color kGold{0xEF, 0xC2, 0x5D, 0xFF};
  for (std::string_view in : {"EFC25D", "efc25d", "#EFC25D", "#eFc25D",
                              // A seventh byte without "#" is ignored.
                              "EFC25D0"}) {
    SCOPED_TRACE(in);
    auto got = ColorFromHex(in);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, kGold);
  }
  EXPECT_EQ(ColorFromHex("000000"), (Color{0, 0, 0, 0xFF}));
}

// Several inputs have six bytes and fail only on their digits: a sign, a space, an "0x" prefix or
// a multi-byte character. A general number parser might accept some of those. The seventh byte
// tolerated above is refused once a "#" comes first.
TEST(ColorFromHex, RejectsEverythingElseWithOneMessage) {
  for (std::string_view in : {"", "FFF", "#FFF", "EFC25", "#EFC25", "#EFC25D0", "EFC25D00",
                              "+FC25D", "GGC25D", "EF C25", "0xEFC2", "EFC2-5",
                              "\xEF\xBF\xBD"
                              "ABC"}) {
    SCOPED_TRACE(in);
    auto got = ColorFromHex(in);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "malformed hex color string");
  }
}

// Each channel takes two digits, so 0x0A is written as "0a"; the last case has alpha 0 and still
// gives no extra digits.
TEST(ColorToHex, WritesLowerCaseWithoutAlpha) {
  EXPECT_EQ(ColorToHex({0xEF, 0xC2, 0x5D, 0xFF}), "#efc25d");
  EXPECT_EQ(ColorToHex({0xFF, 0xFF, 0xFF, 0xFF}), "#ffffff");
  EXPECT_EQ(ColorToHex({0x01, 0x0A, 0x00, 0x00}), "#010a00");
}

// Every value of every channel, each in its own place, reads back as it was written.
TEST(ColorToHex, EveryChannelValueReadsBack) {
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    const auto other = static_cast<std::uint8_t>(255 - v);
    for (const Color c :
         {Color{b, other, 0, 0xFF}, Color{0, b, other, 0xFF}, Color{other, 0, b, 0xFF}}) {
      const std::string hex = ColorToHex(c);
      SCOPED_TRACE(hex);
      ASSERT_EQ(hex.size(), 7u);
      const auto back = ColorFromHex(hex);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, c);
    }
  }
}

using internal::contrastRatio;
using internal::pickForegroundColor;
using internal::pickLighterColor;
using internal::relativeLuminance;
using internal::RGBToHSV;

constexpr Color kWhite{0xFF, 0xFF, 0xFF, 0xFF};
constexpr Color kDark{0x50, 0x50, 0x50, 0xFF};

Color Grey(std::uint8_t v) { return {v, v, v, 0xFF}; }

TEST(Contrast, LuminanceOfWhiteBlackAndPrimaries) {
  EXPECT_EQ(relativeLuminance(kWhite), 1.0);
  EXPECT_EQ(relativeLuminance({0, 0, 0, 0xFF}), 0.0);
  // The channel weights: green counts most, blue least.
  EXPECT_DOUBLE_EQ(relativeLuminance({0, 0xFF, 0, 0}), 0.7152);
  EXPECT_DOUBLE_EQ(relativeLuminance({0, 0, 0xFF, 0}), 0.0722);
}

// The ratio is (first + 0.05) / (second + 0.05). White over red gives 1.05 / 0.2626 = 3.998.
// Yellow over white falls below 1, because the arguments are not sorted.
TEST(Contrast, RatioIsTakenInTheGivenOrder) {
  EXPECT_NEAR(contrastRatio(kWhite, {0xFF, 0, 0, 0xFF}), 3.998, 1e-3);
  EXPECT_NEAR(contrastRatio(kWhite, {0xEF, 0xC2, 0x5D, 0xFF}), 1.674, 1e-3);
  EXPECT_NEAR(contrastRatio({0xFF, 0xFF, 0, 0xFF}, kWhite), 1 / 1.074, 1e-3);
}

TEST(Contrast, HSVOfPrimariesAndGreys) {
  struct {
    Color in;
    // Hue is a fraction of a full turn, from 0 up to 1. For {FF, 0, 80} it would be -0.0837, so a
    // whole turn is added and 0.9163 results. Greys and black have no hue or saturation, and both
    // must be 0 rather than the result of a division by zero.
    double h, s, v;
  } cases[] = {
      {{0xFF, 0, 0, 0xFF}, 0, 1, 1},
      {{0, 0xFF, 0, 0xFF}, 1 / 3.0, 1, 1},
      {{0, 0, 0xFF, 0xFF}, 2 / 3.0, 1, 1},
      {{0xFF, 0, 0x80, 0xFF}, 1 - 0x80 / 255.0 / 6, 1, 1},  // red first, green below blue
      {Grey(0x90), 0, 0, 0x90 / 255.0},
      {{0, 0, 0, 0xFF}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ColorToHex(c.in));
    const auto hsv = RGBToHSV(c.in);
    EXPECT_DOUBLE_EQ(hsv.h, c.h);
    EXPECT_DOUBLE_EQ(hsv.s, c.s);
    EXPECT_DOUBLE_EQ(hsv.v, c.v);
  }
}

// Order goes by the HSV value, not by luminance: red has value 1 against 0.565 for the grey,
// although the grey's luminance is higher, about 0.28 against 0.21.
TEST(Contrast, LighterColorComesFirstAndTiesKeepOrder) {
  const Color red{0xFF, 0, 0, 0xFF};
  const Color grey = Grey(0x90);
  EXPECT_EQ(pickLighterColor(grey, red), std::make_pair(red, grey));
  EXPECT_EQ(pickLighterColor(red, grey), std::make_pair(red, grey));
  // Red and white share the value 1: a tie keeps the given order.
  EXPECT_EQ(pickLighterColor(red, kWhite), std::make_pair(red, kWhite));
}

// White is kept while its contrast with the background is high enough; the limit lies between
// 1.4970 and 1.5119. Gold passes with 1.674, and yellow fails with 1.074.
TEST(Contrast, ForegroundIsWhiteUnlessTheBackgroundIsTooLight) {
  struct {
    Color background, want;
  } cases[] = {
      {kDefaultBackgroundColor, kWhite},
      {{0xEF, 0xC2, 0x5D, 0xFF}, kWhite},
      {{0xFF, 0, 0, 0xFF}, kWhite},
      {{0, 0, 0, 0xFF}, kWhite},
      {kWhite, kDark},
      {{0xFF, 0xFF, 0, 0xFF}, kDark},
      {{0, 0xFF, 0, 0xFF}, kDark},
      // The boundary among greys: 210 contrasts by 1.5119, 211 by 1.4970.
      {Grey(0xD2), kWhite},
      {Grey(0xD3), kDark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ColorToHex(c.background));
    EXPECT_EQ(pickForegroundColor(c.background), c.want);
  }
}

}  // namespace
}  // namespace lettericon
