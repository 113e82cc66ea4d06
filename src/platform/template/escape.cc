#include <cctype>

#include "platform/template/escape_internal.h"

namespace platform::tmpl::internal {

namespace {

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void AppendPercent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Percent-encodes `text`; with `normalize`, reserved characters and '%' stay as they are.
void AppendURLProcessed(std::string& out, std::string_view text, bool normalize) {
  for (char ch : text) {
    // Unsigned, since a negative char would index outside kHex. Bytes are encoded singly: "é" in
    // UTF-8 becomes "%C3%A9".
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '!':
      case '#':
      case '$':
      case '&':
      case '*':
      case '+':
      case ',':
      case '/':
      case ':':
      case ';':
      case '=':
      case '?':
      case '@':
      case '[':
      case ']':
      case '%':
        // Keeping '%' leaves an existing "%20" alone instead of making it "%2520"; without
        // normalize, '&' becomes "%26".
        if (normalize) {
          out += ch;
          continue;
        }
        break;
      case '-':
      case '.':
      case '_':
      case '~':
        out += ch;
        continue;
      default:
        if (IsAlnum(c)) {
          out += ch;
          continue;
        }
    }
    AppendPercent(out, c);
  }
}

}  // namespace

void AppendHTMLEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        out += "\uFFFD";
        break;
      default:
        out += c;
    }
  }
}

void AppendUnquotedAttrEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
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
        out += "\uFFFD";
        break;
      default:
        out += c;
    }
  }
}

bool IsSafeURL(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  // "/a:b" and "./a:b" are paths, not schemes.
  if (scheme.find('/') != std::string_view::npos) return true;
  return EqualFoldASCII(scheme, "http") || EqualFoldASCII(scheme, "https") ||
         EqualFoldASCII(scheme, "mailto");
}

void AppendURLNormalized(std::string& out, std::string_view url) {
  AppendURLProcessed(out, url, /*normalize=*/true);
}

void AppendURLQueryEscaped(std::string& out, std::string_view text) {
  AppendURLProcessed(out, text, /*normalize=*/false);
}

}  // namespace platform::tmpl::internal
