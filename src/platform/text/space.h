#pragma once

#include <string_view>

namespace platform::text {

// True for the characters with the Unicode White_Space property: tab, line feed, vertical tab,
// form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool IsUnicodeSpace(char32_t c);

// `text` (UTF-8) without the Unicode white space at both ends. Only whole, well-formed
// sequences count as white space, so invalid UTF-8 at an end stops the trimming there.
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace platform::text
