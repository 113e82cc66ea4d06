#include "platform/json/writer.h"

#include <openssl/evp.h>

#include <algorithm>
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

// EVP_EncodeBlock and EVP_DecodeBlock take an int length: longer texts go in slices of whole
// groups (3 bytes, 4 characters).
constexpr std::size_t kBase64SliceGroups = 1 << 20;

void AppendBase64(std::string& out, std::string_view bytes) {
  constexpr std::size_t kSlice = 3 * kBase64SliceGroups;
  const std::size_t at = out.size();
  // One more: EVP_EncodeBlock ends what it writes with a NUL.
  out.resize(at + (bytes.size() + 2) / 3 * 4 + 1);
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + at);
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); i += kSlice) {
    const std::size_t n = std::min(kSlice, bytes.size() - i);
    dst += EVP_EncodeBlock(dst, src + i, static_cast<int>(n));
  }
  out.pop_back();
}

std::string Base64(std::string_view bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  constexpr std::size_t kSlice = 4 * kBase64SliceGroups;
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size(); i += kSlice) {
    const std::size_t n = std::min(kSlice, text.size() - i);
    const int got = EVP_DecodeBlock(dst + written, src + i, static_cast<int>(n));
    if (got < 0) return std::nullopt;
    written += static_cast<std::size_t>(got);
  }
  // EVP_DecodeBlock writes three bytes for every group, padded ones too.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  if (written < padding) return std::nullopt;
  out.resize(written - padding);
  // EVP_DecodeBlock is lenient (it skips leading blanks and reads a "=" anywhere as zero bits):
  // only the one text that Base64 writes for the bytes is taken.
  if (Base64(out) != text) return std::nullopt;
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
