#pragma once

// The legibility plate. An icon shown on a dark (or light) page may be drawn in colours close
// to the page's: a black glyph on transparency vanishes on a dark page, a white one on a light
// page. The rule, over the visible pixels of the icon as rendered at P x P:
//
//   - each pixel counts with its opacity (alpha / 255) as its weight;
//   - a pixel is faint when the WCAG contrast ratio of its colour against the page colour
//     (kDarkPage or kLightPage) is below kFaintContrast;
//   - the icon needs a plate when its faint pixels carry at least kFaintShare of the visible
//     weight (and there is any visible weight at all).
//
// Such an icon is drawn at kPlateInset of P, centred on a rounded square plate that fills
// P x P (corner radius kPlateCornerRadius of P) in the plate colour for that page, which
// contrasts with the page and so with the faint pixels. Every other icon is left untouched.

#include <cstdint>

#include "render/pixels.h"
#include "render/protocol/job.h"

namespace render {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The page colours judged against: a common dark-mode background and plain white.
inline constexpr Rgb kDarkPage{0x12, 0x12, 0x12};
inline constexpr Rgb kLightPage{0xFF, 0xFF, 0xFF};
// The plates: light for faint icons on a dark page, dark for faint icons on a light page.
inline constexpr Rgb kPlateOnDarkPage{0xF2, 0xF2, 0xF2};
inline constexpr Rgb kPlateOnLightPage{0x33, 0x33, 0x33};
// Below this contrast ratio against the page, a pixel nearly vanishes.
inline constexpr double kFaintContrast = 1.5;
// The share of visible weight in faint pixels from which an icon gets a plate.
inline constexpr double kFaintShare = 0.75;
// The icon's edge on a plate, and the plate's corner radius, as fractions of P.
inline constexpr double kPlateInset = 0.75;
inline constexpr double kPlateCornerRadius = 0.1875;

// The page colour of `theme`, which must not be kNone.
Rgb PageColor(Theme theme);
Rgb PlateColor(Theme theme);

// The WCAG contrast ratio of two colours, lighter over darker: 1 to 21.
double ContrastRatio(Rgb a, Rgb b);

// Whether `icon` would nearly vanish on the page of `theme` (the rule above). Never for kNone.
bool NeedsPlate(const Pixels& icon, Theme theme);

// The edge at which an icon of a `size` x `size` plate is drawn: kPlateInset of it, at least 1.
int PlateInsetEdge(int size);

// A `size` x `size` image: the plate of `theme` with `icon` (PlateInsetEdge(size) square)
// drawn over its centre.
Pixels OnPlate(const Pixels& icon, int size, Theme theme);

}  // namespace render
