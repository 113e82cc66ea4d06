#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/list.h"
#include "tessaron/model/icon.h"

namespace tessaron {

// Copies of the icons for which `keep` holds, in their order. The copies share image bytes.
template <class Predicate>
std::vector<Icon> filterIcons(const std::vector<Icon>& icons, Predicate keep) {
  std::vector<Icon> kept;
  for (const Icon& icon : icons) {
    if (keep(icon)) kept.push_back(icon);
  }
  return kept;
}

// True when `list` holds exactly `s`.
inline bool includesString(const std::vector<std::string>& list, std::string_view s) {
  return platform::text::Contains(list, s);
}

// True when `format` is wanted: named in `formats`, or when that is empty, in `defaults`.
inline bool wanted(const std::string& format, const std::vector<std::string>& formats,
                   const std::vector<std::string>& defaults) {
  return includesString(formats.empty() ? defaults : formats, format);
}

// Copies of the icons whose format is wanted (as `wanted` says), in their order.
inline std::vector<Icon> discardUnwantedFormats(const std::vector<Icon>& icons,
                                                const std::vector<std::string>& formats,
                                                const std::vector<std::string>& defaults) {
  return filterIcons(icons,
                     [&](const Icon& icon) { return wanted(icon.Format, formats, defaults); });
}

}  // namespace tessaron
