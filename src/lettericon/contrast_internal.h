#pragma once

#include <cstdint>
#include <utility>

#include "lettericon/color.h"

namespace lettericon::internal {

// The light letter colour.
inline constexpr Color kWhite{0xFF, 0xFF, 0xFF, 0xFF};
// The dark letter colour, for light backgrounds: #505050.
inline constexpr Color kDarkLetterColor{0x50, 0x50, 0x50, 0xFF};

// Hue, saturation and value, each in 0..1.
struct HSV {
  double h = 0;
  double s = 0;
  double v = 0;
};

// The relative luminance (0..1) of a colour's R, G and B (platform::image::RelativeLuminance);
// white gives exactly 1.
double relativeLuminance(Color c);
// (L(first) + 0.05) / (L(second) + 0.05): not symmetric, the lighter colour goes first.
double contrastRatio(Color first, Color second);
HSV RGBToHSV(Color c);
// The two colours ordered by HSV value, lighter first; a tie keeps the given order.
std::pair<Color, Color> pickLighterColor(Color first, Color second);
// White when it contrasts with `background` by more than 1.5, else #505050.
Color pickForegroundColor(Color background);

}  // namespace lettericon::internal
