#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace tessaron {

// True when `body` is taken for an SVG image: at least 10 bytes, starting with "<!", "<?" or
// "<svg" exactly (nothing skipped before them), whose first element is "<svg" at byte offset
// 300 or less, preceded by nothing but an XML declaration, processing instructions, comments, a
// document type declaration and white space. (An HTML page with an inline "<svg" is not one.)
bool isSVG(std::string_view body);

// What a downloaded body is taken for: its format name as an icon carries it and its size.
struct ImageMeasure {
  std::string format;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Measures `body` without decoding pixels: "svg" at 9999 by 9999 when isSVG, else the image
// registry's format ("jpeg" named "jpg") and header dimensions. Fails with "tessaron: unknown
// image format: <why>" when no registered format takes the header. Thread-safe.
std::expected<ImageMeasure, platform::Error> measureImage(std::string_view body);

// The SHA-1 digest of `bytes` as 40 lowercase hexadecimal digits.
std::string sha1Sum(std::string_view bytes);

}  // namespace tessaron
