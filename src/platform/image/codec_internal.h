#pragma once

// Helpers shared by the built-in codecs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <string>
#include <string_view>

#include "platform/bytes/byte_order.h"
#include "platform/error/error.h"
#include "platform/image/image.h"

namespace platform::image::internal {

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
