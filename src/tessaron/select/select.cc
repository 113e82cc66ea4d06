#include "tessaron/select/select.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "colorfinder/colorfinder.h"
#include "tessaron/model/formats.h"
#include "tessaron/model/icon_image.h"
#include "tessaron/model/sorting.h"

namespace tessaron {
namespace {

bool within(const Icon& icon, std::int64_t low, std::int64_t high) {
  return icon.Width >= low && icon.Height >= low && icon.Width <= high && icon.Height <= high;
}

// The first icon of `icons` whose format has the colour role `role` and takes part for a caller
// that named `optedIn`, or null.
const Icon* firstColoured(const std::vector<Icon>& icons, FormatColour role,
                          const std::vector<std::string>& optedIn) {
  for (const Icon& icon : icons) {
    const ImageFormat* format = FindImageFormat(icon.Format);
    if (format != nullptr && format->colour == role && format->OptedInBy(optedIn)) return &icon;
  }
  return nullptr;
}

// The icon whose colour stands for the site: the first of a source format (GIF, JPEG, PNG, and
// WebP or AVIF when the caller named them), else the first of a fallback format (ICO). SVG is
// never rasterised here, and BMP never counts.
const Icon* colorSource(const std::vector<Icon>& icons, const std::vector<std::string>& optedIn) {
  if (const Icon* source = firstColoured(icons, FormatColour::kSource, optedIn)) return source;
  return firstColoured(icons, FormatColour::kFallback, optedIn);
}

}  // namespace

const Icon* bestIconInSizeRange(std::vector<const Icon*> icons, SizeRange range) {
  for (const Icon* icon : icons) {
    if (icon->Format == "svg") return icon;
  }

  sortIcons(icons, false);
  for (const Icon* icon : icons) {
    if (within(*icon, range.Perfect, range.Max)) return icon;
  }

  sortIcons(icons, true);
  for (const Icon* icon : icons) {
    if (within(*icon, range.Min, range.Perfect)) return icon;
  }
  return nullptr;
}

std::vector<const Icon*> readySources(std::vector<const Icon*> icons, SizeRange range) {
  std::vector<const Icon*> out;
  std::vector<const Icon*> rasters;
  for (const Icon* icon : icons) {
    (icon->Format == "svg" ? out : rasters).push_back(icon);
  }
  const auto shorter = [](const Icon* icon) { return std::min(icon->Width, icon->Height); };
  // Large enough: the smallest shorter side first, sortIcons' order among equals.
  sortIcons(rasters, false);
  std::stable_sort(rasters.begin(), rasters.end(),
                   [&](const Icon* a, const Icon* b) { return shorter(a) < shorter(b); });
  for (const Icon* icon : rasters) {
    if (shorter(icon) >= range.Perfect) out.push_back(icon);
  }
  // Too small for P but within the range: the largest first.
  sortIcons(rasters, true);
  std::stable_sort(rasters.begin(), rasters.end(),
                   [&](const Icon* a, const Icon* b) { return shorter(a) > shorter(b); });
  for (const Icon* icon : rasters) {
    if (shorter(icon) >= range.Min && shorter(icon) < range.Perfect) out.push_back(icon);
  }
  return out;
}

std::optional<Icon> IconInSizeRange(std::vector<Icon> icons, SizeRange range) {
  std::vector<const Icon*> refs;
  refs.reserve(icons.size());
  for (const Icon& icon : icons) refs.push_back(&icon);
  if (const Icon* best = bestIconInSizeRange(std::move(refs), range)) return *best;
  return std::nullopt;
}

std::optional<platform::image::Rgba> MainColorForIcons(const std::vector<Icon>& icons,
                                                       const std::vector<std::string>& optedIn) {
  const Icon* source = colorSource(icons, optedIn);
  if (source == nullptr) return std::nullopt;

  // Decoding is the registry's: its decoders refuse an image over the pixel bound before
  // allocating, so a tiny file that claims huge dimensions costs nothing here. Only the chosen
  // icon is tried; a failure means no colour, not another candidate.
  auto img = Image(*source);
  if (!img) return std::nullopt;

  colorfinder::ColorFinder finder;
  auto color = finder.FindMainColor(*img);
  if (!color) return std::nullopt;
  return *color;
}

}  // namespace tessaron
