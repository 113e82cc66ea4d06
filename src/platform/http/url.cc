#include <array>
#include <string_view>

#include "platform/http/escape_internal.h"
#include "platform/http/url_internal.h"
#include "platform/text/ascii.h"

namespace platform::http::internal {

namespace {

using text::IsAsciiAlpha;
using text::IsAsciiDigit;

bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port.front() != ':') return false;
  for (char c : port.substr(1)) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

// Unreserved, sub-delims, ":" and brackets of IP literals, "%" of escapes (checked apart),
// bytes of international names, and "<>\"" that old clients send unescaped.
constexpr std::array<bool, 256> kHostChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  for (int c = 0; c < 0x80; ++c) table[c] = text::IsAsciiAlnum(static_cast<char>(c));
  for (char c : std::string_view("-_.~!$&'()*+,;=:[]<>\"%"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool ValidHostChars(std::string_view host) {
  for (char ch : host) {
    if (!kHostChars[static_cast<unsigned char>(ch)]) return false;
  }
  return ValidEscapes(host);
}

}  // namespace

bool ValidEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !text::IsAsciiHexDigit(s[i + 1]) || !text::IsAsciiHexDigit(s[i + 2]))
      return false;
    i += 2;
  }
  return true;
}

bool ValidAuthority(std::string_view authority) {
  std::string_view host = authority;
  // The last "@" separates, so in "a@b@host" the user part is "a@b".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!ValidEscapes(authority.substr(0, at))) return false;
    host = authority.substr(at + 1);
  }
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // In "[::1]:80" the rest is ":80"; "[::1]x" fails because the rest lacks a colon.
    return ValidOptionalPort(host.substr(close + 1)) && ValidEscapes(host.substr(0, close + 1));
  }
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon))) return false;
  }
  // The port is still included, which works because colons and digits are allowed characters.
  return ValidHostChars(host);
}

int SchemeLength(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (IsAsciiAlpha(c)) continue;
    if (IsAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return 0;
      continue;
    }
    if (c == ':') return i == 0 ? -1 : static_cast<int>(i);
    return 0;
  }
  return 0;
}

}  // namespace platform::http::internal
