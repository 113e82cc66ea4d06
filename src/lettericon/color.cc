#include "lettericon/color.h"

#include <cstdio>

#include "platform/text/ascii.h"

namespace lettericon {
std::expected<Color, platform::Error> ColorFromHex(std::string_view hex) {
  const auto malformed = [] {
    return std::unexpected(platform::Error(std::string(kMalformedHexColor)));
  };
  if (hex.size() != 6 && hex.size() != 7) return malformed();
  if (hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() < 6) return malformed();
  std::uint8_t channel[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = platform::text::AsciiHexValue(hex[2 * i]);
    const int lo = platform::text::AsciiHexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return malformed();
    channel[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Color{channel[0], channel[1], channel[2], 0xFF};
}

std::string ColorToHex(Color c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return std::string(text, 7);
}

}  // namespace lettericon
