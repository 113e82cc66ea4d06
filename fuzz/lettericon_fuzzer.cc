// Letter-icon paths, hex colours and site letters on arbitrary texts. Promises: a path reads
// either as one character, an opaque colour, a size in 1..256 and "png" or "svg", or as the
// four failure values together; a path built by IconPath reads back as what it was built from;
// hex colours are read exactly by the rule of six digits after an optional "#", and every
// colour survives ColorToHex and ColorFromHex; a site's letter is empty or one character.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "lettericon/color.h"
#include "lettericon/path.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace {

using lettericon::Color;

// Number of characters in valid UTF-8 text.
std::size_t CountChars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::optional<Color> ExpectedColor(std::string_view hex) {
  if (hex.size() != 6 && hex.size() != 7) return std::nullopt;
  if (hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() < 6) return std::nullopt;
  std::uint8_t channel[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = platform::text::AsciiHexValue(hex[2 * i]),
              lo = platform::text::AsciiHexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channel[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Color{channel[0], channel[1], channel[2], 0xFF};
}

void CheckParsedPath(std::string_view path) {
  const auto p = lettericon::ParseIconPath(path);
  const std::string shown(path);
  if (p.letter.empty()) {
    FUZZ_CHECK(!p.color && p.size == -1 && p.format.empty(), "partial failure for " + shown);
    return;
  }
  FUZZ_CHECK(platform::text::IsValidUtf8(p.letter) && CountChars(p.letter) == 1, shown);
  FUZZ_CHECK(p.color && p.color->a == 0xFF, shown);
  FUZZ_CHECK(p.size >= 1 && p.size <= 256, shown);
  FUZZ_CHECK(p.format == "png" || p.format == "svg", shown);
}

// A path built from a letter, a size and a colour reads back as them; input bytes choose.
void CheckRoundTrip(const std::uint8_t* bytes, std::size_t size) {
  if (size < 6) return;
  const char letter = static_cast<char>(bytes[0]);
  const bool alnum = (letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'z') ||
                     (letter >= 'A' && letter <= 'Z');
  if (!alnum) return;
  const int px = 1 + (bytes[1] | bytes[2] << 8) % 256;
  const std::string_view format = bytes[3] & 1 ? "svg" : "png";
  const Color color{bytes[4], bytes[5], static_cast<std::uint8_t>(size), 0xFF};
  const std::string path =
      lettericon::IconPath(std::string_view(&letter, 1), std::to_string(px), color, format);
  const auto p = lettericon::ParseIconPath(path);
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter;
  FUZZ_CHECK(p.letter == std::string(1, upper), path);
  FUZZ_CHECK(p.color == color, path);
  FUZZ_CHECK(p.size == (format == "png" ? px : 144), path);
  FUZZ_CHECK(p.format == format, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);

  CheckParsedPath(text);
  CheckRoundTrip(bytes, size);

  const auto color = lettericon::ColorFromHex(text);
  const auto want = ExpectedColor(text);
  FUZZ_CHECK(color.has_value() == want.has_value(), text);
  if (color) {
    FUZZ_CHECK(*color == *want, text);
  } else {
    FUZZ_CHECK(color.error().message() == lettericon::kMalformedHexColor, color.error().message());
  }
  if (size >= 3) {
    const Color c{bytes[0], bytes[1], bytes[2], bytes[size - 1]};
    const std::string hex = lettericon::ColorToHex(c);
    const auto back = lettericon::ColorFromHex(hex);
    const Color opaque{c.r, c.g, c.b, 0xFF};
    FUZZ_CHECK(back && *back == opaque, hex);
    FUZZ_CHECK(hex.size() == 7 && hex.find_first_not_of("#0123456789abcdef") == std::string::npos,
               hex);
  }

  const std::string letter = lettericon::MainLetterFromURL(text);
  FUZZ_CHECK(letter.empty() || (platform::text::IsValidUtf8(letter) && CountChars(letter) == 1),
             letter);
  return 0;
}
