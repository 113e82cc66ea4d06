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

}  // namespace platform::curl
