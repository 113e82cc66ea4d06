#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace lettericon {

// An 8-bit RGBA colour. Colours read from hex text are opaque.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Color&, const Color&) = default;
};

// The background of a letter icon whose path names no usable colour: opaque #909090.
inline constexpr Color kDefaultBackgroundColor{0x90, 0x90, 0x90, 0xFF};

// The message of every error ColorFromHex returns.
inline constexpr std::string_view kMalformedHexColor = "malformed hex color string";

// Reads six hexadecimal digits (either case) as R, G and B, optionally after a "#"; a 7-byte
// text without "#" has its seventh byte ignored. The colour is opaque. Any other text gives
// the error "malformed hex color string". Thread-safe.
std::expected<Color, platform::Error> ColorFromHex(std::string_view hex);

// "#" and R, G and B as two lower-case hexadecimal digits each; alpha is not written.
std::string ColorToHex(Color c);

}  // namespace lettericon
