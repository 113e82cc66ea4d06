/*
 * Reads environment variables as text, switches and lists, and reduces a URL or bare host to a
 * comparable name. The readers all start from getenvPlain, and the lists are cut by splitString.
 * Configured host lists and requested sites go through the same normalizeRequestedHost, so they
 * can be compared byte for byte.
 */
#include "pelorid/state/env.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>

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
      // If the locale could not be created, characters beyond ASCII keep their case.
      platform::text::AppendUtf8(
          out,
          utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c.code), utf8)) : c.code);
    }
    // After an invalid sequence only one byte is skipped, so the loop still advances and valid
    // text right behind it is read.
    s.remove_prefix(c.valid() ? c.length : 1);
  }
  return out;
}

}  // namespace

std::string getenvPlain(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string getenvOrFallback(const char* name, std::string_view fallback) {
  std::string v = getenvPlain(name);
  // Trimming serves the test only: " 5 " comes back with its spaces, while a value of spaces alone
  // gives the fallback.
  if (platform::text::TrimUnicodeSpace(v).empty()) return std::string(fallback);
  return v;
}

// The comparison sees the raw value, so "TRUE" and "true " both leave the switch off.
bool switchFromEnv(const char* name) { return getenvOrFallback(name, "") == "true"; }

std::vector<std::string> splitString(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    // The rest after the last separator is always a piece: "a," gives "a" and "", and an empty
    // text gives one "".
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> stringSliceFromEnv(const char* name) {
  std::string v = getenvPlain(name);
  if (v.empty()) return {};
  return splitString(v, ',');
}

std::vector<std::string> splitFromEnv(const char* name) {
  return splitString(getenvPlain(name), ',');
}

std::vector<std::string> normalizedHostListFromEnv(const char* name) {
  std::vector<std::string> hosts;
  for (const auto& piece : stringSliceFromEnv(name)) {
    auto host = normalizeRequestedHost(piece);
    if (!host) continue;
    if (std::find(hosts.begin(), hosts.end(), *host) == hosts.end()) hosts.push_back(*host);
  }
  return hosts;
}

std::expected<std::string, platform::Error> normalizeRequestedHost(std::string_view input) {
  std::string_view trimmed = platform::text::TrimUnicodeSpace(input);
  if (trimmed.empty()) return std::unexpected(platform::Error("empty host"));
  std::string text(trimmed);
  // Without a scheme in front, the name in "example.com:8080" could be taken for the scheme
  // instead of the host.
  if (text.find("://") == std::string::npos) text.insert(0, "http://");

  auto url = platform::url::Url::Parse(text);
  if (!url) return std::unexpected(url.error());
  std::string host(url->Hostname());
  if (!host.empty() && host.back() == '.') host.pop_back();
  host = ToLower(host);
  // Tested after the dot is removed, because a host of "." becomes empty only then.
  if (host.empty()) return std::unexpected(platform::Error("missing host"));
  return host;
}

}  // namespace pelorid
