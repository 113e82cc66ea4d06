#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/error/error.h"

namespace platform::image {

// The deflate levels EncodePng takes (libdeflate's): 1 is fastest, 12 smallest. 10 stores small
// images in fewer bytes than zlib's best level with every PNG row filter tried, in less than
// half its time.
inline constexpr int kPngFastestLevel = 1;
inline constexpr int kPngDefaultLevel = 10;
inline constexpr int kPngSmallestLevel = 12;

// Encodes `rgba` (`width` x `height` pixels, 4 bytes each, straight alpha, rows top to bottom)
// as a PNG file with nothing but the image in it (IHDR, PLTE and tRNS when used, IDAT, IEND).
// The encoding is lossless and chosen for size: 8-bit palette when there are at most 256
// distinct colours (alpha included; tRNS only for colours that are not opaque), else RGB when
// every pixel is opaque, else RGBA. Rows of true colour take, each, the filter whose output has
// the smallest sum of absolute values; palette rows none. Compressed with libdeflate at `level`
// (kPngFastestLevel..kPngSmallestLevel). Fails for a size of 0, a span of another length, or
// more than 2^31 - 1 rows or columns. Thread-safe; memory: the filtered image and its
// compressed form.
std::expected<std::string, Error> EncodePng(std::span<const std::uint8_t> rgba, int width,
                                            int height, int level = kPngDefaultLevel);

}  // namespace platform::image
