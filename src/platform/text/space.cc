/*
 * Strips white space from both ends of UTF-8 text by decoding one character at a time with
 * DecodeUtf8, first at the front, then at the back. The result is a view into the caller's bytes.
 */
#include "platform/text/space.h"

#include "platform/text/utf8.h"

namespace platform::text {

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimUnicodeSpace(std::string_view text) {
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    if (!c.valid() || !IsUnicodeSpace(c.code)) break;
    text.remove_prefix(c.length);
  }
  while (!text.empty()) {
    // A character ends where its lead byte is; look back at most four bytes for it.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const Utf8Char c = DecodeUtf8(text.substr(start));
    // The sequence must end exactly at the end of the text: in 61 20 80 the step back stops at the
    // space, whose length 1 leaves the 80 uncovered, so nothing is trimmed.
    if (!c.valid() || start + c.length != text.size() || !IsUnicodeSpace(c.code)) break;
    text.remove_suffix(c.length);
  }
  return text;
}

}  // namespace platform::text
