#include "platform/curl/header.h"

#include <algorithm>
#include <cctype>

namespace platform::curl {

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string_view> HeaderValue(const std::vector<HeaderField>& header,
                                            std::string_view name) {
  for (const auto& f : header) {
    if (EqualFold(f.name, name)) return f.value;
  }
  return std::nullopt;
}

}  // namespace platform::curl
