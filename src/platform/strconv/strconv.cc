#include "platform/strconv/strconv.h"

#include <cstdio>
#include <limits>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::strconv {
namespace {

using text::IsAsciiDigit;

Error SyntaxError(std::string_view fn, std::string_view text) {
  return Error("strconv." + std::string(fn) + ": parsing " + Quote(text) + ": invalid syntax");
}

// True for the characters that a terminal or log reader may take as a line end or that print
// nothing: the C0 and C1 controls, DEL, and the line and paragraph separators.
bool IsUnprintable(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Appends `text` with every unprintable character and every byte of invalid UTF-8 escaped;
// with `quoting`, double quotes and backslashes are escaped too.
void AppendEscaped(std::string& out, std::string_view text, bool quoting) {
  char buf[16];
  while (!text.empty()) {
    const platform::text::Utf8Char rune = platform::text::DecodeUtf8(text);
    if (!rune.valid()) {
      // Only one byte is dropped after a failed decoding, so the next round tries again from the
      // byte behind it: 0xFF before "a" gives "\xff" and then "a".
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[0]));
      out += buf;
      text.remove_prefix(1);
      continue;
    }
    const char32_t cp = rune.code;
    const std::size_t len = rune.length;
    // Stays null when there is no short escape, and also for a quote or backslash when quoting is
    // off; those are then copied as they are.
    const char* named = nullptr;
    switch (cp) {
      case '"':
        named = quoting ? "\\\"" : nullptr;
        break;
      case '\\':
        named = quoting ? "\\\\" : nullptr;
        break;
      case '\a':
        named = "\\a";
        break;
      case '\b':
        named = "\\b";
        break;
      case '\f':
        named = "\\f";
        break;
      case '\n':
        named = "\\n";
        break;
      case '\r':
        named = "\\r";
        break;
      case '\t':
        named = "\\t";
        break;
      case '\v':
        named = "\\v";
        break;
      default:
        break;
    }
    if (named != nullptr) {
      out += named;
    } else if (IsUnprintable(cp)) {
      std::snprintf(buf, sizeof buf, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  AppendEscaped(out, text, /*quoting=*/true);
  out += '"';
  return out;
}

std::string EscapeUnprintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, /*quoting=*/false);
  return out;
}

std::expected<std::int64_t, Error> ParseInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::unexpected(SyntaxError("ParseInt", text));
  // Accumulate as unsigned so the most negative value fits.
  std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : s) {
    if (!IsAsciiDigit(c)) return std::unexpected(SyntaxError("ParseInt", text));
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) {
    return std::unexpected(
        Error("strconv.ParseInt: parsing " + Quote(text) + ": value out of range"));
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::expected<std::chrono::nanoseconds, Error> ParseDuration(std::string_view text) {
  const std::string_view orig = text;
  auto invalid = [&] { return std::unexpected(Error("time: invalid duration " + Quote(orig))); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds{0};
  if (s.empty()) return invalid();

  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;  // -2^63 ns is representable
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsAsciiDigit(s[0]))) return invalid();

    // Whole part.
    size_t i = 0;
    std::uint64_t whole = 0;
    while (i < s.size() && IsAsciiDigit(s[i])) {
      if (whole > (kMaxMagnitude - 1) / 10) return invalid();
      whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (whole > kMaxMagnitude) return invalid();
      ++i;
    }
    bool had_whole = i > 0;
    s.remove_prefix(i);

    // Fraction: keep as many digits as fit, ignore the rest.
    std::uint64_t frac = 0;
    double scale = 1;
    bool had_frac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflowed = false;
      while (j < s.size() && IsAsciiDigit(s[j])) {
        if (!overflowed) {
          if (frac > (kMaxMagnitude - 1) / 10) {
            overflowed = true;
          } else {
            frac = frac * 10 + static_cast<std::uint64_t>(s[j] - '0');
            scale *= 10;
          }
        }
        ++j;
      }
      had_frac = j > 0;
      s.remove_prefix(j);
    }
    if (!had_whole && !had_frac) return invalid();

    // Unit.
    size_t k = 0;
    while (k < s.size() && s[k] != '.' && !IsAsciiDigit(s[k])) ++k;
    if (k == 0) return std::unexpected(Error("time: missing unit in duration " + Quote(orig)));
    std::string_view unit_text = s.substr(0, k);
    s.remove_prefix(k);
    std::uint64_t unit;
    if (unit_text == "ns") {
      unit = 1;
    } else if (unit_text == "us" || unit_text == "\u00b5s" || unit_text == "\u03bcs") {
      unit = 1000;
    } else if (unit_text == "ms") {
      unit = 1000000;
    } else if (unit_text == "s") {
      unit = 1000000000;
    } else if (unit_text == "m") {
      unit = 60ULL * 1000000000;
    } else if (unit_text == "h") {
      unit = 3600ULL * 1000000000;
    } else {
      return std::unexpected(
          Error("time: unknown unit " + Quote(unit_text) + " in duration " + Quote(orig)));
    }

    if (whole > kMaxMagnitude / unit) return invalid();
    whole *= unit;
    if (frac > 0) {
      // Fractions are rounded toward zero, in floating point as precise as needed here.
      whole += static_cast<std::uint64_t>(static_cast<double>(frac) *
                                          (static_cast<double>(unit) / scale));
      if (whole > kMaxMagnitude) return invalid();
    }
    total += whole;
    if (total > kMaxMagnitude) return invalid();
  }
  if (negative) return std::chrono::nanoseconds{static_cast<std::int64_t>(0 - total)};
  if (total > kMaxMagnitude - 1) return invalid();
  return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

}  // namespace platform::strconv
