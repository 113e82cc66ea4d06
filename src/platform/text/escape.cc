#include "platform/text/escape.h"

#include <array>

#include "platform/text/utf8.h"

namespace platform::text {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// The reference for a character that is markup in every context, or empty.
std::string_view MarkupReference(char32_t c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    default:
      return {};
  }
}

// The characters that XML 1.0 documents may hold.
bool InXmlCharRange(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The bytes that MarkupReference has a reference for, and NUL.
constexpr std::array<bool, 256> kHtmlSpecial = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("&<>\"'")) table[c] = true;
  table[0] = true;
  return table;
}();

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text, HtmlNul nul) {
  // Runs of plain characters go out whole; most text has no markup at all.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!kHtmlSpecial[static_cast<unsigned char>(text[i])]) continue;
    std::string_view ref = MarkupReference(static_cast<unsigned char>(text[i]));
    if (ref.empty() && text[i] == '\0' && nul == HtmlNul::kReplace) ref = kReplacementUtf8;
    if (ref.empty()) continue;
    out.append(text.substr(plain, i - plain)).append(ref);
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

void AppendHtmlUnquotedAttributeEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (std::string_view ref = MarkupReference(static_cast<unsigned char>(c)); !ref.empty()) {
      out += ref;
      continue;
    }
    // White space would end an unquoted value, so it goes out as references.
    switch (c) {
      case '=':
        out += "&#61;";
        break;
      case '`':
        out += "&#96;";
        break;
      case ' ':
        out += "&#32;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\f':
        out += "&#12;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\0':
        out += kReplacementUtf8;
        break;
      default:
        out += c;
    }
  }
}

void AppendXmlEscaped(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    // An invalid sequence gives up one byte, and decoding resumes at the next.
    const std::size_t length = c.valid() ? c.length : 1;
    const std::string_view raw = text.substr(0, length);
    text.remove_prefix(length);
    if (std::string_view ref = MarkupReference(c.code); !ref.empty()) {
      out += ref;
    } else if (c.code == '\t') {
      // XML parsers turn a literal tab or line break in an attribute into a space; a reference
      // survives.
      out += "&#x9;";
    } else if (c.code == '\n') {
      out += "&#xA;";
    } else if (c.code == '\r') {
      out += "&#xD;";
    } else if (!c.valid() || !InXmlCharRange(c.code)) {
      out += kReplacementUtf8;
    } else {
      out += raw;
    }
  }
}

}  // namespace platform::text
