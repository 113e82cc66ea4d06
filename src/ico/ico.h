#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/image/image.h"

// Windows icon files. Everything here is a pure function of its arguments and safe to call from
// any thread; nothing is read outside the data given.
namespace ico {

// One 16-byte directory entry, as stored (little-endian).
struct icondirEntry {
  std::uint8_t Width = 0;         // 0 means 256
  std::uint8_t Height = 0;        // 0 means 256
  std::uint8_t PaletteCount = 0;  // 0 means 256
  std::uint8_t Reserved = 0;
  std::uint16_t ColorPlanes = 0;
  std::uint16_t BitsPerPixel = 0;
  std::uint32_t Size = 0;    // length of the image data
  std::uint32_t Offset = 0;  // where the image data starts, from the start of the file

  int width() const { return Width == 0 ? 256 : Width; }
  int height() const { return Height == 0 ? 256 : Height; }
  int ColorCount() const { return PaletteCount == 0 ? 256 : PaletteCount; }

  friend bool operator==(const icondirEntry&, const icondirEntry&) = default;
};

// The 6-byte file header and the directory that follows it.
struct icondir {
  std::uint16_t Reserved = 0;
  std::uint16_t Type = 0;
  std::uint16_t Count = 0;
  std::vector<icondirEntry> Entries;  // in file order

  // The entry to measure and decode: the first one, replaced in directory order by any entry
  // strictly wider and strictly taller than the best so far. None without entries.
  std::optional<icondirEntry> FindTessaron() const;
};

// The one error of this package: "ico: invalid ICO image".
platform::Error ErrInvalid();

// Reads the header and `Count` directory entries. Fails with platform::image::EndOfData() when
// the data ends first; checks nothing else (not the type, not the offsets).
std::expected<icondir, platform::Error> ParseIco(std::string_view data);

// The dimensions of the entry FindTessaron chooses, from the directory alone. Fails with the
// parse error unchanged, or ErrInvalid() when there is no entry.
std::expected<platform::image::Dimensions, platform::Error> DecodeConfig(std::string_view data);

// Decodes the chosen entry as DecodeEntry does. Fails with ErrInvalid() when the directory does
// not parse or has no entry, and otherwise as DecodeEntry.
std::expected<platform::image::Image, platform::Error> Decode(std::string_view data);

// Decodes `entry`, one of the directory entries of the ICO file `data`: as a PNG when its data
// decodes as one, else as a bitmap with a 40-byte header and one plane, through the BMP decoder
// (opaque: the transparency mask is not read). Fails with ErrInvalid() when the entry is
// neither; with the end-of-data error when the bitmap header lies beyond the data; and with the
// BMP decoder's error otherwise.
std::expected<platform::image::Image, platform::Error> DecodeEntry(const icondirEntry& entry,
                                                                   std::string_view data);

// Registers "ico" (streams starting 00 00 01 00; cursors, 00 00 02 00, are not icons) with the
// image registry. Call once at start-up, before the registry is asked about any stream; later
// calls do nothing.
void Register();

}  // namespace ico
