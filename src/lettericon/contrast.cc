#include "platform/image/contrast.h"

#include <algorithm>

#include "lettericon/contrast_internal.h"

namespace lettericon::internal {

double relativeLuminance(Color c) { return platform::image::RelativeLuminance(c.r, c.g, c.b); }

double contrastRatio(Color first, Color second) {
  return platform::image::LuminanceContrast(relativeLuminance(first), relativeLuminance(second));
}

HSV RGBToHSV(Color c) {
  const double r = c.r / 255.0;
  const double g = c.g / 255.0;
  const double b = c.b / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double d = max - min;
  HSV hsv;
  hsv.v = max;
  hsv.s = max > 0 ? d / max : 0;
  // Greys leave here with hue 0; d is zero for them and would be a divisor below.
  if (max == min) return hsv;
  if (max == r) {
    // Adding 6 keeps the hue non-negative: #FF0080 gives about -0.5, then 5.5, and 0.92 after the
    // division by 6.
    hsv.h = (g - b) / d + (g < b ? 6 : 0);
  } else if (max == g) {
    hsv.h = (b - r) / d + 2;
  } else {
    hsv.h = (r - g) / d + 4;
  }
  hsv.h /= 6;
  return hsv;
}

std::pair<Color, Color> pickLighterColor(Color first, Color second) {
  if (RGBToHSV(first).v >= RGBToHSV(second).v) return {first, second};
  return {second, first};
}

Color pickForegroundColor(Color background) {
  // White must come first on a tie: blue #0000FF also has value 1. The ratio is then 1.05 /
  // 0.1222, about 8.6, so white wins; swapped, it would fall below 1.
  const auto [lighter, darker] = pickLighterColor(kWhite, background);
  return contrastRatio(lighter, darker) > 1.5 ? kWhite : kDarkLetterColor;
}

}  // namespace lettericon::internal
