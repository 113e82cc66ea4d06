#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// `c` with A..Z mapped to a..z; every other byte, non-ASCII ones included, stays as it is.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True for 0..9.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True for A..Z and a..z.
constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True for A..Z, a..z and 0..9.
constexpr bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

// The value of one hexadecimal digit (0..9, a..f, A..F), or -1 for any other byte.
constexpr int AsciiHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for a hexadecimal digit: 0..9, a..f, A..F.
constexpr bool IsAsciiHexDigit(char c) { return AsciiHexValue(c) >= 0; }

// True for ASCII white space as HTML and URLs know it: tab, line feed, form feed, carriage
// return and space. Unlike C's isspace, vertical tab is not one.
constexpr bool IsAsciiSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// `text` without the ASCII white space (IsAsciiSpace) at both ends.
std::string_view TrimAsciiSpace(std::string_view text);

// `text` without spaces and tabs at both ends: HTTP's optional white space around the
// elements of a header's list.
std::string_view TrimAsciiBlank(std::string_view text);

// `text` with A..Z mapped to a..z and every other byte kept.
std::string AsciiLower(std::string_view text);

// True when `a` and `b` are equal once A..Z are mapped to a..z; other bytes compare as they
// are, so no non-ASCII character ever matches an ASCII one.
bool EqualFoldAscii(std::string_view a, std::string_view b);

}  // namespace platform::text
