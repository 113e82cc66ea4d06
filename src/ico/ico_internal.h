#pragma once

// The steps of ico::Decode, for tests.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ico/ico.h"

namespace ico::internal {

// The 40-byte DIB header at the start of a bitmap entry. `Height` counts the colour bitmap and
// the transparency mask together.
struct bitmapHeaderRead {
  std::uint32_t Size = 0;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  std::uint32_t Compression = 0;
  std::uint32_t ImageSize = 0;
  std::uint32_t XPixelsPerMeter = 0;
  std::uint32_t YPixelsPerMeter = 0;
  std::uint32_t ColorsUsed = 0;
  std::uint32_t ColorsImportant = 0;
};

// The 54-byte file and info header written in front of the bitmap data.
struct bitmapHeaderWrite {
  char sigBM[2] = {'B', 'M'};
  std::uint32_t fileSize = 0;
  std::uint16_t resverved[2] = {0, 0};
  std::uint32_t pixOffset = 0;
  std::uint32_t Size = 0;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  std::uint32_t Compression = 0;
  std::uint32_t ImageSize = 0;
  std::uint32_t XPixelsPerMeter = 0;
  std::uint32_t YPixelsPerMeter = 0;
  std::uint32_t ColorsUsed = 0;
  std::uint32_t ColorsImportant = 0;
};
inline constexpr std::size_t kBitmapHeaderWriteSize = 54;

// Decodes `entry` of the ICO file `data`: first as a PNG from `Offset` to the end of the data,
// then, on any failure, through parseBMP.
std::expected<platform::image::Image, platform::Error> parseImage(const icondirEntry& entry,
                                                                  std::string_view data);

// Rebuilds the entry as a BMP file and decodes that with the platform BMP decoder.
std::expected<platform::image::Image, platform::Error> parseBMP(const icondirEntry& entry,
                                                                std::string_view data);

// A BMP file for the bitmap entry: a 54-byte header describing half the stored height, then up
// to `Size` bytes that follow the 40-byte header in `data`. Fails with the end-of-data error
// when the 40-byte header is not all there, and with ErrInvalid() when its size is not 40 or
// its plane count not 1.
std::expected<std::string, platform::Error> makeFullBMPBytes(const icondirEntry& entry,
                                                             std::string_view data);

}  // namespace ico::internal
