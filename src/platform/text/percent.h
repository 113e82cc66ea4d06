#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// What a "+" stands for: itself, as in a URL path, or a space, as in a form-encoded query.
enum class PlusMeans { kPlus, kSpace };

// `text` with every "%XX" escape (two hexadecimal digits, either case) replaced by its byte and,
// when `plus` says so, every "+" by a space; all other bytes as they are. None when a "%" is not
// followed by two hexadecimal digits. The decoded bytes need not be UTF-8.
std::optional<std::string> PercentDecode(std::string_view text, PlusMeans plus);

}  // namespace platform::text
