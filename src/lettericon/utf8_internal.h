#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lettericon::internal {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One character read from the front of UTF-8 text.
struct DecodedChar {
  char32_t code = kReplacementChar;
  // Bytes taken from the text: the sequence's length, or 1 for a byte that starts no
  // well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
  std::size_t width = 0;
};

// The first character of `text`; an invalid sequence reads as U+FFFD one byte wide. Width 0
// for empty text.
DecodedChar DecodeFirst(std::string_view text);

// Appends `code` as UTF-8; values that are no Unicode scalar value append U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace lettericon::internal
