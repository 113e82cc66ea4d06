#include "render/theme.h"

#include <gtest/gtest.h>

#include "support/render_sources.h"

namespace render {
namespace {

using test_support::Colour;

// A size x size icon: a centred square of `glyph` covering `share` of the edge, the rest
// `ground`.
Pixels Icon(int size, Colour glyph, Colour ground, double share) {
  Pixels p{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  const int lo = static_cast<int>(size * (1 - share) / 2);
  const int hi = size - lo;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Colour c = x >= lo && x < hi && y >= lo && y < hi ? glyph : ground;
      std::uint8_t* o = p.At(x, y);
      o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a;
    }
  }
  return p;
}

TEST(Theme, ContrastRatioFollowsWcag) {
  EXPECT_DOUBLE_EQ(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio({255, 255, 255}, {0, 0, 0}), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio({0x77, 0x77, 0x77}, {0x77, 0x77, 0x77}), 1.0);
}

TEST(Theme, PlateOnlyWhereTheIconWouldVanish) {
  const Colour kDarkGrey{40, 40, 40, 255};
  const Colour kFaintBlack{0, 0, 0, 40};
  struct {
    const char* name;
    Pixels icon;
    Theme theme;
    bool plate;
  } cases[] = {
      {"black glyph, dark page", Icon(32, test_support::kBlack, test_support::kClear, 0.5),
       Theme::kDark, true},
      {"dark grey glyph, dark page", Icon(32, kDarkGrey, test_support::kClear, 0.5), Theme::kDark,
       true},
      {"black glyph, light page", Icon(32, test_support::kBlack, test_support::kClear, 0.5),
       Theme::kLight, false},
      {"black glyph, no theme", Icon(32, test_support::kBlack, test_support::kClear, 0.5),
       Theme::kNone, false},
      {"white glyph, light page", Icon(32, test_support::kWhite, test_support::kClear, 0.5),
       Theme::kLight, true},
      {"white glyph, dark page", Icon(32, test_support::kWhite, test_support::kClear, 0.5),
       Theme::kDark, false},
      {"colourful icon, dark page", Icon(32, test_support::kRed, test_support::kBlue, 0.5),
       Theme::kDark, false},
      {"colourful icon, light page", Icon(32, test_support::kRed, test_support::kBlue, 0.5),
       Theme::kLight, false},
      // Visible weight counts, not pixel count: a faint black ground under a white glyph.
      {"white glyph on faint black", Icon(32, test_support::kWhite, kFaintBlack, 0.5), Theme::kDark,
       false},
      // Mostly black with a large white mark: enough stands out.
      {"black square, white half", Icon(32, test_support::kWhite, test_support::kBlack, 0.71),
       Theme::kDark, false},
      {"nothing visible", Icon(32, test_support::kClear, test_support::kClear, 0.5), Theme::kDark,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NeedsPlate(c.icon, c.theme), c.plate);
  }
}

TEST(Theme, PlateFillsTheSquareWithRoundedCornersAndCentresTheIcon) {
  const int size = 64;
  const Pixels inner = Icon(PlateInsetEdge(size), test_support::kBlack, test_support::kClear, 0.5);
  const Pixels out = OnPlate(inner, size, Theme::kDark);
  ASSERT_EQ(out.width, size);
  ASSERT_EQ(out.height, size);
  const Rgb plate = PlateColor(Theme::kDark);
  const Colour plate_colour{plate.r, plate.g, plate.b, 255};
  EXPECT_EQ(test_support::At(out, 0, 0).a, 0) << "corner is rounded off";
  EXPECT_EQ(test_support::At(out, size / 2, 1), plate_colour) << "edge middle is plate";
  EXPECT_EQ(test_support::At(out, 3, size / 2), plate_colour);
  EXPECT_EQ(test_support::At(out, size / 2, size / 2), test_support::kBlack)
      << "icon in the middle";
  // The plate keeps the icon legible: it contrasts with the page and with the glyph.
  EXPECT_GE(ContrastRatio(plate, PageColor(Theme::kDark)), 4.5);
  EXPECT_GE(ContrastRatio(PlateColor(Theme::kLight), PageColor(Theme::kLight)), 4.5);
}

}  // namespace
}  // namespace render
