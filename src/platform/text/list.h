#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

// True when `list` holds `text`, compared byte for byte.
inline bool Contains(std::span<const std::string> list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace platform::text
