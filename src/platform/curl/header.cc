/*
 * Scans the fields in order and returns a view into the match, valid only while that field lives
 * unchanged.
 */
#include "platform/curl/header.h"

#include "platform/text/ascii.h"

namespace platform::curl {

std::optional<std::string_view> HeaderValue(const std::vector<HeaderField>& header,
                                            std::string_view name) {
  for (const auto& f : header) {
    if (platform::text::EqualFoldAscii(f.name, name)) return f.value;
  }
  return std::nullopt;
}

}  // namespace platform::curl
