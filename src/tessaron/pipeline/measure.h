#pragma once

#include <string>
#include <string_view>

namespace tessaron {

// True when `body` is taken for an SVG image: at least 10 bytes, starting with "<!", "<?" or
// "<svg" exactly (nothing skipped before them), with its first "<svg" at byte offset 300 or
// less.
bool isSVG(std::string_view body);

// The SHA-1 digest of `bytes` as 40 lowercase hexadecimal digits.
std::string sha1Sum(std::string_view bytes);

}  // namespace tessaron
