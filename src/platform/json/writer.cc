/*
 * Builds JSON text by appending to one string, and converts bytes to and from base64. A Writer
 * passes strings and keys through AppendQuoted, which copies runs of unchanged bytes whole, and
 * binary data through AppendBase64. Commas hang on one flag, need_comma_: BeforeValue writes a due
 * comma and sets the flag, while an opening bracket or a key clears it. No stack of open brackets
 * is kept, so a mismatched End is written as called.
 */
#include "platform/json/writer.h"

#include <array>
#include <charconv>

#include "platform/text/utf8.h"

namespace platform::json {
namespace {

// ASCII bytes that go into a string literal unchanged: everything printable except the
// quote, the backslash and the three characters that could end a script or start markup.
constexpr std::array<bool, 128> kPlain = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void AppendUnicodeEscape(std::string& out, unsigned char c) {
  const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escape, sizeof escape);
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t start = 0;  // first byte not yet copied
  std::size_t i = 0;
  // Copies the pending run [start, i) but leaves start alone, so each branch in the loop that
  // flushes must move start past the bytes it replaced.
  const auto flush = [&] { out.append(text.substr(start, i - start)); };
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (kPlain[b]) {
        ++i;
        continue;
      }
      flush();
      switch (b) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        // Control characters without a short form, and '<', '>' and '&'.
        default:
          AppendUnicodeEscape(out, b);
      }
      start = ++i;
      continue;
    }
    const platform::text::Utf8Char c = platform::text::DecodeUtf8(text.substr(i));
    if (!c.valid()) {
      flush();
      out.append(kReplacement);
      // Only one byte is skipped, so decoding starts again at the very next byte.
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in JavaScript source, so they may not appear raw.
    const std::size_t len = c.length;
    // In UTF-8 the two are E2 80 A8 and E2 80 A9. The length test comes first because it proves
    // that i + 1 and i + 2 lie inside the text.
    if (len == 3 && b == 0xE2 && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      flush();
      out.append(text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      start = i += 3;
      continue;
    }
    i += len;
  }
  flush();
  out.push_back('"');
}

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = out.size();
  // Every started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.resize(at + (bytes.size() + 2) / 3 * 4);
  char* dst = out.data() + at;
  // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil the
  // bits of its neighbours.
  const auto byte = [&](std::size_t k) -> std::uint32_t {
    return static_cast<unsigned char>(bytes[k]);
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *dst++ = kAlphabet[v >> 18];
    *dst++ = kAlphabet[v >> 12 & 0x3F];
    *dst++ = kAlphabet[v >> 6 & 0x3F];
    *dst++ = kAlphabet[v & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero. For "M", v is 0x4D0000; its top two groups of six bits are 19
    // and 16, which gives "TQ==".
    const std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    *dst++ = kAlphabet[v >> 18];
    *dst++ = kAlphabet[v >> 12 & 0x3F];
    *dst++ = rest == 2 ? kAlphabet[v >> 6 & 0x3F] : '=';
    *dst++ = '=';
  }
}

std::string Base64(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

// Collects six bits per character in acc and emits a byte whenever eight are ready. "TQ==" gives
// "M", but "TR==" fails because its four left-over bits are 0001. Empty text gives an empty
// string, not nullopt.
std::optional<std::string> DecodeBase64(std::string_view text) {
  static constexpr auto kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
      values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // At most two '=' are taken off; a third stays in digits, where its table value of -1 rejects
  // the text.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::string out;
  out.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : digits) {
    const std::int8_t v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // No more than 12 bits are pending here, so the mask drops only bits that were already
    // emitted.
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  // What is left over must be the zero bits that padding stands for.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

Writer& Writer::Open(char bracket) {
  BeforeValue();
  out_.push_back(bracket);
  // BeforeValue has just set the flag for the enclosing container; the first element inside must
  // not get a comma.
  need_comma_ = false;
  return *this;
}

// Skips BeforeValue, since no comma may precede a closing bracket. The closed container then
// counts as a finished value.
Writer& Writer::Close(char bracket) {
  out_.push_back(bracket);
  need_comma_ = true;
  return *this;
}

Writer& Writer::BeginObject() { return Open('{'); }
Writer& Writer::EndObject() { return Close('}'); }
Writer& Writer::BeginArray() { return Open('['); }
Writer& Writer::EndArray() { return Close(']'); }

Writer& Writer::Key(std::string_view name) {
  BeforeValue();
  AppendQuoted(out_, name);
  out_.push_back(':');
  // Without this reset the value would be written as "a":,1 instead of "a":1.
  need_comma_ = false;
  return *this;
}

Writer& Writer::String(std::string_view text) {
  BeforeValue();
  AppendQuoted(out_, text);
  return *this;
}

Writer& Writer::Int(std::int64_t value) {
  BeforeValue();
  // A sign and 19 digits fill the array exactly, so to_chars cannot run out of room and its error
  // code is not needed.
  char digits[20];  // "-9223372036854775808"
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

Writer& Writer::Bool(bool value) {
  BeforeValue();
  out_.append(value ? "true" : "false");
  return *this;
}

Writer& Writer::Null() {
  BeforeValue();
  out_.append("null");
  return *this;
}

Writer& Writer::Base64(std::string_view bytes) {
  BeforeValue();
  out_.push_back('"');
  AppendBase64(out_, bytes);
  out_.push_back('"');
  return *this;
}

}  // namespace platform::json
