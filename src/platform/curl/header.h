#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::curl {

struct HeaderField {
  std::string name;
  std::string value;
};

// The first value of header `name` (compared case-insensitively), or nullopt.
std::optional<std::string_view> HeaderValue(const std::vector<HeaderField>& header,
                                            std::string_view name);

// True when `a` and `b` are equal but for the case of ASCII letters, as header names compare.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace platform::curl
