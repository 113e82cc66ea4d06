#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// `c` with A..Z mapped to a..z; every other byte, non-ASCII ones included, stays as it is.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True for ASCII white space as HTML and URLs know it: tab, line feed, form feed, carriage
// return and space. Unlike C's isspace, vertical tab is not one.
constexpr bool IsAsciiSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// `text` without the ASCII white space (IsAsciiSpace) at both ends.
std::string_view TrimAsciiSpace(std::string_view text);

// `text` with A..Z mapped to a..z and every other byte kept.
std::string AsciiLower(std::string_view text);

// True when `a` and `b` are equal once A..Z are mapped to a..z; other bytes compare as they
// are, so no non-ASCII character ever matches an ASCII one.
bool EqualFoldAscii(std::string_view a, std::string_view b);

}  // namespace platform::text
