#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace tessaron
