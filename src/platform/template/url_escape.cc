#include "platform/template/url_escape_internal.h"
#include "platform/text/ascii.h"

namespace platform::tmpl::internal {

namespace {

void AppendPercent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Percent-encodes `text`; with `normalize`, reserved characters and '%' stay as they are.
void AppendURLProcessed(std::string& out, std::string_view text, bool normalize) {
  for (char ch : text) {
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
        if (text::IsAsciiAlnum(static_cast<char>(c))) {
          out += ch;
          continue;
        }
    }
    AppendPercent(out, c);
  }
}

}  // namespace

bool IsSafeURL(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  // "/a:b" and "./a:b" are paths, not schemes.
  if (scheme.find('/') != std::string_view::npos) return true;
  return text::EqualFoldAscii(scheme, "http") || text::EqualFoldAscii(scheme, "https") ||
         text::EqualFoldAscii(scheme, "mailto");
}

void AppendURLNormalized(std::string& out, std::string_view url) {
  AppendURLProcessed(out, url, /*normalize=*/true);
}

void AppendURLQueryEscaped(std::string& out, std::string_view text) {
  AppendURLProcessed(out, text, /*normalize=*/false);
}

}  // namespace platform::tmpl::internal
