#include "ico/ico.h"

#include "ico/ico_internal.h"
#include "platform/bytes/byte_order.h"
#include "platform/image/codecs.h"
#include "platform/image/registry.h"

namespace ico {
namespace {

using platform::Error;
using platform::bytes::Le16;
using platform::bytes::Le32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;
using platform::bytes::U8;
using platform::image::Image;

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
// Both the least number of bytes needed at an entry's offset and the only header size accepted
// there.
constexpr std::size_t kBitmapHeaderReadSize = 40;

// Goes field by field, so neither struct padding nor the host's byte order reaches the output. The
// order is the file layout: 14 bytes of file header up to pixOffset, then the 40-byte bitmap
// header.
void Write(std::string& out, const internal::bitmapHeaderWrite& h) {
  out.append(h.sigBM, 2);
  PutLe32(out, h.fileSize);
  PutLe16(out, h.resverved[0]);
  PutLe16(out, h.resverved[1]);
  PutLe32(out, h.pixOffset);
  PutLe32(out, h.Size);
  PutLe32(out, h.Width);
  PutLe32(out, h.Height);
  PutLe16(out, h.Planes);
  PutLe16(out, h.BitCount);
  PutLe32(out, h.Compression);
  PutLe32(out, h.ImageSize);
  PutLe32(out, h.XPixelsPerMeter);
  PutLe32(out, h.YPixelsPerMeter);
  PutLe32(out, h.ColorsUsed);
  PutLe32(out, h.ColorsImportant);
}

}  // namespace

Error ErrInvalid() { return Error("ico: invalid ICO image"); }

std::optional<icondirEntry> icondir::FindTessaron() const {
  if (Entries.empty()) return std::nullopt;
  icondirEntry best = Entries.front();
  for (const icondirEntry& e : Entries) {
    // An entry must be larger in both directions to replace the best so far, so ties keep the
    // earlier one and the order matters: after 32x32, a 64x16 entry is passed over, and after
    // 64x16, so is 32x32.
    if (e.width() > best.width() && e.height() > best.height()) best = e;
  }
  return best;
}

std::expected<icondir, Error> ParseIco(std::string_view data) {
  if (data.size() < kHeaderSize) return std::unexpected(platform::image::EndOfData());
  icondir dir;
  dir.Reserved = Le16(data, 0);
  dir.Type = Le16(data, 2);
  dir.Count = Le16(data, 4);
  // The whole directory must be there before any of it is stored.
  if ((data.size() - kHeaderSize) / kEntrySize < dir.Count) {
    return std::unexpected(platform::image::EndOfData());
  }
  // Count is now known to fit the data, so the reads below stay in range: 38 bytes hold the header
  // and at most 2 entries, the second starting at 22.
  dir.Entries.reserve(dir.Count);
  for (std::size_t i = 0; i < dir.Count; ++i) {
    const std::size_t at = kHeaderSize + i * kEntrySize;
    dir.Entries.push_back(icondirEntry{
        .Width = U8(data, at),
        .Height = U8(data, at + 1),
        .PaletteCount = U8(data, at + 2),
        .Reserved = U8(data, at + 3),
        .ColorPlanes = Le16(data, at + 4),
        .BitsPerPixel = Le16(data, at + 6),
        .Size = Le32(data, at + 8),
        .Offset = Le32(data, at + 12),
    });
  }
  return dir;
}

// Reports the size the directory states without looking at the image data, so it can succeed where
// Decode fails. A short directory keeps its end-of-data error here, while Decode turns it into
// ErrInvalid.
std::expected<platform::image::Dimensions, Error> DecodeConfig(std::string_view data) {
  auto dir = ParseIco(data);
  if (!dir) return std::unexpected(std::move(dir.error()));
  std::optional<icondirEntry> entry = dir->FindTessaron();
  if (!entry) return std::unexpected(ErrInvalid());
  return platform::image::Dimensions{entry->width(), entry->height()};
}

std::expected<Image, Error> Decode(std::string_view data) {
  auto dir = ParseIco(data);
  if (!dir) return std::unexpected(ErrInvalid());
  std::optional<icondirEntry> entry = dir->FindTessaron();
  if (!entry) return std::unexpected(ErrInvalid());
  return DecodeEntry(*entry, data);
}

std::expected<Image, Error> DecodeEntry(const icondirEntry& entry, std::string_view data) {
  return internal::parseImage(entry, data);
}

void Register() {
  using namespace std::string_view_literals;
  // The static's initialiser runs once, however often Register is called. The signature needs the
  // sv suffix because it contains NUL bytes: as a plain C string it would end at the first one and
  // be empty.
  static const bool registered =
      platform::image::Register("ico", "\x00\x00\x01\x00"sv, DecodeConfig, Decode);
  (void)registered;
}

namespace internal {

std::expected<Image, Error> parseImage(const icondirEntry& entry, std::string_view data) {
  // No signature test: whatever is at Offset is tried as a PNG, and anything that fails,
  // a damaged PNG included, goes the bitmap way.
  std::string_view png =
      entry.Offset <= data.size() ? data.substr(entry.Offset) : std::string_view();
  // A PNG failure is dropped, so the error a caller sees is the one from the bitmap way.
  if (auto img = platform::image::DecodePng(png)) return img;
  return parseBMP(entry, data);
}

std::expected<Image, Error> parseBMP(const icondirEntry& entry, std::string_view data) {
  auto bmp = makeFullBMPBytes(entry, data);
  if (!bmp) return std::unexpected(std::move(bmp.error()));
  return platform::image::DecodeBmp(*bmp);
}

std::expected<std::string, Error> makeFullBMPBytes(const icondirEntry& entry,
                                                   std::string_view data) {
  // The first comparison guards the second: with Offset beyond the end, the unsigned subtraction
  // would wrap to a huge length and pass.
  if (entry.Offset > data.size() || data.size() - entry.Offset < kBitmapHeaderReadSize) {
    return std::unexpected(platform::image::EndOfData());
  }
  const std::size_t at = entry.Offset;
  const bitmapHeaderRead in{
      .Size = Le32(data, at),
      .Width = Le32(data, at + 4),
      .Height = Le32(data, at + 8),
      .Planes = Le16(data, at + 12),
      .BitCount = Le16(data, at + 14),
      .Compression = Le32(data, at + 16),
      .ImageSize = Le32(data, at + 20),
      .XPixelsPerMeter = Le32(data, at + 24),
      .YPixelsPerMeter = Le32(data, at + 28),
      .ColorsUsed = Le32(data, at + 32),
      .ColorsImportant = Le32(data, at + 36),
  };
  // A damaged PNG entry ends here: its first four bytes are the PNG signature.
  if (in.Size != kBitmapHeaderReadSize || in.Planes != 1) return std::unexpected(ErrInvalid());

  // Zero colours used means a full palette for depths up to 8 bits, so 4 bits give 16 entries and
  // 8 bits give 256; deeper bitmaps then have none.
  std::uint32_t palette_len = in.ColorsUsed;
  if (palette_len == 0) palette_len = in.BitCount <= 8 ? std::uint32_t{1} << in.BitCount : 0;

  // Only the fields assigned below come from the entry; ImageSize and the two resolutions keep the
  // struct's own defaults.
  bitmapHeaderWrite out;
  // The decoder ignores the file size; it wraps like the 32-bit field it is.
  out.fileSize = static_cast<std::uint32_t>(data.size() + kBitmapHeaderWriteSize);
  // Pixels follow the headers and a palette of 4 bytes per colour, so 256 colours put them 1024
  // bytes after the headers.
  out.pixOffset = static_cast<std::uint32_t>(kBitmapHeaderWriteSize) + 4 * palette_len;
  out.Size = in.Size;
  out.Width = in.Width;
  // The stored height covers the colour bitmap and the mask; the decoder reads only the colour
  // rows, which come first.
  out.Height = in.Height >> 1;
  out.Planes = in.Planes;
  out.BitCount = in.BitCount;
  out.Compression = in.Compression;
  out.ColorsUsed = in.ColorsUsed;
  out.ColorsImportant = in.ColorsImportant;

  // Starts right after the entry's header, with the palette if there is one. The second substr
  // shortens to what is there, so a Size beyond the data does no more than take the remainder.
  const std::string_view rest =
      data.substr(at + kBitmapHeaderReadSize).substr(0, static_cast<std::size_t>(entry.Size));
  std::string bmp;
  bmp.reserve(kBitmapHeaderWriteSize + rest.size());
  Write(bmp, out);
  bmp.append(rest);
  return bmp;
}

}  // namespace internal
}  // namespace ico
