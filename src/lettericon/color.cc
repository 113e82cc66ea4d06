#include "lettericon/color.h"

#include <cstdint>
#include <string>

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
  // By hand rather than through snprintf, which cost more than the rest of the letter-icon
  // cache key that every request makes from it.
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::uint8_t channels[] = {c.r, c.g, c.b};
  std::string hex(7, '#');
  for (int i = 0; i < 3; ++i) {
    hex[1 + 2 * i] = kDigits[channels[i] >> 4];
    hex[2 + 2 * i] = kDigits[channels[i] & 0x0F];
  }
  return hex;
}

}  // namespace lettericon
