#pragma once

// Helpers shared by the built-in codecs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/image/image.h"

namespace platform::image::internal {

// Unchecked reads at byte `i`; callers have checked that the bytes are there.
inline std::uint8_t U8(std::string_view d, std::size_t i) {
  return static_cast<std::uint8_t>(d[i]);
}
inline std::uint16_t Le16(std::string_view d, std::size_t i) {
  return static_cast<std::uint16_t>(U8(d, i) | U8(d, i + 1) << 8);
}
inline std::uint32_t Le32(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(Le16(d, i)) | static_cast<std::uint32_t>(Le16(d, i + 2)) << 16;
}
inline std::uint16_t Be16(std::string_view d, std::size_t i) {
  return static_cast<std::uint16_t>(U8(d, i) << 8 | U8(d, i + 1));
}
inline std::uint32_t Be32(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(Be16(d, i)) << 16 | Be16(d, i + 2);
}

// "<format>: <what>".
inline Error FormatError(std::string_view format, std::string_view what) {
  return Error(std::string(format) + ": " + std::string(what));
}

inline Error TooLarge(std::string_view format) { return FormatError(format, "image too large"); }

// Runs a decoder so that a failed allocation becomes an error value instead of an exception.
template <typename F>
std::expected<Image, Error> WithoutThrowing(std::string_view format, F&& decode) {
  try {
    return decode();
  } catch (const std::bad_alloc&) {
    return std::unexpected(FormatError(format, "out of memory"));
  }
}

}  // namespace platform::image::internal
