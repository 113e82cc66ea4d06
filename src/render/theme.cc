#include "render/theme.h"

#include <algorithm>
#include <cmath>

#include "platform/image/contrast.h"

namespace render {
namespace {

using platform::image::RelativeLuminance;

// The ratio of the lighter over the darker luminance.
double Ratio(double la, double lb) {
  return platform::image::LuminanceContrast(std::max(la, lb), std::min(la, lb));
}

// Coverage (0..1) of the pixel whose centre is (x + 0.5, y + 0.5) by a square of `size` with
// corners rounded at `radius`: one pixel of anti-aliasing along the curve.
double PlateCoverage(int x, int y, int size, double radius) {
  const double px = x + 0.5;
  const double py = y + 0.5;
  const double cx = std::clamp(px, radius, size - radius);
  const double cy = std::clamp(py, radius, size - radius);
  const double outside = std::hypot(px - cx, py - cy) - radius;
  return std::clamp(0.5 - outside, 0.0, 1.0);
}

}  // namespace

Rgb PageColor(Theme theme) { return theme == Theme::kLight ? kLightPage : kDarkPage; }

Rgb PlateColor(Theme theme) {
  return theme == Theme::kLight ? kPlateOnLightPage : kPlateOnDarkPage;
}

double ContrastRatio(Rgb a, Rgb b) {
  return Ratio(RelativeLuminance(a.r, a.g, a.b), RelativeLuminance(b.r, b.g, b.b));
}

bool NeedsPlate(const Pixels& icon, Theme theme) {
  if (theme == Theme::kNone) return false;
  const Rgb page = PageColor(theme);
  const double page_luminance = RelativeLuminance(page.r, page.g, page.b);
  double visible = 0;
  double faint = 0;
  const std::size_t pixels = static_cast<std::size_t>(icon.width) * icon.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = icon.rgba.data() + 4 * i;
    if (p[3] == 0) continue;
    const double weight = p[3] / 255.0;
    visible += weight;
    if (Ratio(RelativeLuminance(p[0], p[1], p[2]), page_luminance) < kFaintContrast)
      faint += weight;
  }
  return visible > 0 && faint >= kFaintShare * visible;
}

int PlateInsetEdge(int size) {
  return std::max(1, static_cast<int>(std::lround(size * kPlateInset)));
}

Pixels OnPlate(const Pixels& icon, int size, Theme theme) {
  const Rgb plate = PlateColor(theme);
  const double radius = size * kPlateCornerRadius;
  Pixels out{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  const int left = (size - icon.width) / 2;
  const int top = (size - icon.height) / 2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double plate_alpha = PlateCoverage(x, y, size, radius);
      double r = plate.r * plate_alpha;
      double g = plate.g * plate_alpha;
      double b = plate.b * plate_alpha;
      double a = plate_alpha;
      const int ix = x - left;
      const int iy = y - top;
      if (ix >= 0 && iy >= 0 && ix < icon.width && iy < icon.height) {
        // The icon over the plate, in premultiplied terms.
        const std::uint8_t* p = icon.At(ix, iy);
        const double ia = p[3] / 255.0;
        r = p[0] * ia + r * (1 - ia);
        g = p[1] * ia + g * (1 - ia);
        b = p[2] * ia + b * (1 - ia);
        a = ia + a * (1 - ia);
      }
      std::uint8_t* o = out.At(x, y);
      if (a > 0) {
        o[0] = static_cast<std::uint8_t>(std::lround(std::min(255.0, r / a)));
        o[1] = static_cast<std::uint8_t>(std::lround(std::min(255.0, g / a)));
        o[2] = static_cast<std::uint8_t>(std::lround(std::min(255.0, b / a)));
      }
      o[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  }
  return out;
}

}  // namespace render
