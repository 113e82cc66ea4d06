#include "pelorid/params/requested_host.h"

#include <locale.h>
#include <wctype.h>

#include "platform/text/ascii.h"
#include "platform/text/space.h"
#include "platform/text/utf8.h"
#include "platform/url/url.h"

namespace pelorid {
namespace {

// Lower-cases UTF-8 text by code point; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s) {
  // C.UTF-8 carries the full Unicode case tables whatever the process locale is.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const platform::text::Utf8Char c = platform::text::DecodeUtf8(s);
    if (c.code < 0x80) {
      out += platform::text::AsciiLower(static_cast<char>(c.code));
    } else {
      platform::text::AppendUtf8(
          out,
          utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c.code), utf8)) : c.code);
    }
    s.remove_prefix(c.valid() ? c.length : 1);
  }
  return out;
}

}  // namespace

std::expected<std::string, platform::Error> normalizeRequestedHost(std::string_view input) {
  std::string_view trimmed = platform::text::TrimUnicodeSpace(input);
  if (trimmed.empty()) return std::unexpected(platform::Error("empty host"));
  std::string text(trimmed);
  if (text.find("://") == std::string::npos) text.insert(0, "http://");

  auto url = platform::url::Url::Parse(text);
  if (!url) return std::unexpected(url.error());
  return normalizedHostOf(*url);
}

std::expected<std::string, platform::Error> normalizedHostOf(const platform::url::Url& url) {
  std::string host(url.Hostname());
  if (!host.empty() && host.back() == '.') host.pop_back();
  host = ToLower(host);
  if (host.empty()) return std::unexpected(platform::Error("missing host"));
  return host;
}

}  // namespace pelorid
