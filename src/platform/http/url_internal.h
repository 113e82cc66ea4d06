#pragma once

#include <string_view>

namespace platform::http::internal {

// True when every "%" of `s` starts a two-digit hexadecimal escape.
bool ValidEscapes(std::string_view s);

// True when `authority` ("user@host:port", "[v6]:port") is well formed: a numeric or empty
// port, host characters a URL allows, valid escapes.
bool ValidAuthority(std::string_view authority);

// The length of the scheme that starts `s` (letters, then letters, digits, "+-.", then ":"),
// without the ":"; 0 when `s` starts with no scheme. -1 when `s` starts with ":".
int SchemeLength(std::string_view s);

}  // namespace platform::http::internal
