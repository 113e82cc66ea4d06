/*
 * Converts between UTF-8 bytes and code points. The decoder takes the sequence length and the
 * range of the second byte from the lead byte, so overlong forms, surrogates and values past
 * U+10FFFF fail within the first two bytes and the finished code needs no check.
 */
#include "platform/text/utf8.h"

namespace platform::text {

Utf8Char DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1, Utf8Status::kValid};

  std::size_t len;
  char32_t code;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // below: overlong
    if (lead == 0xED) hi = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    code = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // below: overlong
    if (lead == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
  } else {
    return {kReplacementChar, 1, Utf8Status::kInvalid};
  }
  // `i` counts the bytes accepted so far, so on failure it is the length to report: E2 82 at the
  // end of the text is truncated with length 2, while E2 82 41 is invalid with length 2 and leaves
  // 41 to be read next.
  for (std::size_t i = 1; i < len; ++i) {
    if (i == text.size()) return {kReplacementChar, i, Utf8Status::kTruncated};
    const unsigned char b = at(i);
    if (i == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) {
      return {kReplacementChar, i, Utf8Status::kInvalid};
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  return {code, len, Utf8Status::kValid};
}

void AppendUtf8(std::string& out, char32_t code) {
  // Replaced before the length is chosen, so the substitute takes the three-byte branch.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacementChar;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    const Utf8Char c = DecodeUtf8(text);
    // A sequence cut off by the end fails too, so a chunk that splits a character is not valid by
    // itself.
    if (!c.valid()) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

}  // namespace platform::text
