#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// `text` split at every `sep`: n separators give n + 1 pieces, empty ones kept, nothing
// trimmed, so "" gives {""} and "a,,b" gives {"a", "", "b"}.
std::vector<std::string> Split(std::string_view text, char sep);

}  // namespace platform::text
