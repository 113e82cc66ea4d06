#include "pelorid/state/env.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>

#include "platform/url/url.h"

namespace pelorid {
namespace {

// Decodes one UTF-8 sequence; invalid or truncated input yields U+FFFD over one byte.
char32_t DecodeRune(std::string_view s, size_t& len) {
  auto b0 = static_cast<unsigned char>(s[0]);
  len = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  char32_t cp, min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (s.size() < n) return 0xFFFD;
  for (size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = n;
  return cp;
}

void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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

// Lower-cases UTF-8 text by code point; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s) {
  // C.UTF-8 carries the full Unicode case tables whatever the process locale is.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t len;
    char32_t cp = DecodeRune(s, len);
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else {
      AppendRune(out, utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8)) : cp);
    }
    s.remove_prefix(len);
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
  if (trimSpace(v).empty()) return std::string(fallback);
  return v;
}

bool switchFromEnv(const char* name) { return getenvOrFallback(name, "") == "true"; }

std::vector<std::string> splitString(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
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

std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    size_t len;
    if (!IsUnicodeSpace(DecodeRune(text, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Step back over one UTF-8 sequence.
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4) {
      --start;
    }
    size_t len;
    char32_t cp = DecodeRune(text.substr(start), len);
    if (start + len != text.size()) {  // not a whole sequence: a lone byte ends the text
      cp = 0xFFFD;
      start = text.size() - 1;
    }
    if (!IsUnicodeSpace(cp)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::expected<std::string, platform::Error> normalizeRequestedHost(std::string_view input) {
  std::string_view trimmed = trimSpace(input);
  if (trimmed.empty()) return std::unexpected(platform::Error("empty host"));
  std::string text(trimmed);
  if (text.find("://") == std::string::npos) text.insert(0, "http://");

  auto url = platform::url::Url::Parse(text);
  if (!url) return std::unexpected(url.error());
  std::string host(url->Hostname());
  if (!host.empty() && host.back() == '.') host.pop_back();
  host = ToLower(host);
  if (host.empty()) return std::unexpected(platform::Error("missing host"));
  return host;
}

}  // namespace pelorid
