#include "tessaron/select/select.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "colorfinder/colorfinder.h"
#include "platform/text/list.h"
#include "tessaron/model/icon_image.h"
#include "tessaron/model/sorting.h"

namespace tessaron {
namespace {

bool within(const Icon& icon, std::int64_t low, std::int64_t high) {
  return icon.Width >= low && icon.Height >= low && icon.Width <= high && icon.Height <= high;
}

// The icon whose colour stands for the site: the first GIF, JPEG or PNG (or WebP or AVIF, when
// the caller named them), else the first ICO. SVG is never rasterised here, and BMP never
// counts.
const Icon* colorSource(const std::vector<Icon>& icons, const std::vector<std::string>& optedIn) {
  for (const Icon& icon : icons) {
    if (icon.Format == "gif" || icon.Format == "jpg" || icon.Format == "png") return &icon;
    if ((icon.Format == "webp" || icon.Format == "avif") &&
        platform::text::Contains(optedIn, icon.Format)) {
      return &icon;
    }
  }
  for (const Icon& icon : icons) {
    if (icon.Format == "ico") return &icon;
  }
  return nullptr;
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
