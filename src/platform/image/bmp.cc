#include <array>
#include <climits>
#include <cstdint>

#include "platform/image/codec_internal.h"
#include "platform/image/codecs.h"
#include "platform/image/reader_internal.h"

namespace platform::image {
namespace {

using internal::FormatError;
using platform::bytes::Le16;
using platform::bytes::Le32;
using platform::bytes::U8;

constexpr std::size_t kFileHeaderSize = 14;

// What the headers say, after every check that decides whether the pixels can be read.
struct BmpHeader {
  std::int64_t width = 0;
  std::int64_t height = 0;  // always positive; `top_down` keeps the sign
  bool top_down = false;
  unsigned bits = 0;
  std::size_t palette_at = 0;
  std::uint32_t palette_len = 0;
  std::uint32_t pixels_at = 0;
};

Error Unsupported() { return FormatError("bmp", "unsupported BMP image"); }

std::expected<BmpHeader, Error> ReadHeader(std::string_view d) {
  if (d.size() < kFileHeaderSize + 4) return std::unexpected(EndOfData());
  if (d[0] != 'B' || d[1] != 'M') return std::unexpected(FormatError("bmp", "invalid format"));
  std::uint32_t info_size = Le32(d, kFileHeaderSize);
  // The 108- and 124-byte headers only add fields that uncompressed pixels never use.
  if (info_size != 40 && info_size != 108 && info_size != 124)
    return std::unexpected(Unsupported());
  if (d.size() < kFileHeaderSize + info_size) return std::unexpected(EndOfData());

  const std::size_t h = kFileHeaderSize;
  BmpHeader out;
  out.pixels_at = Le32(d, 10);
  out.width = static_cast<std::int32_t>(Le32(d, h + 4));
  out.height = static_cast<std::int32_t>(Le32(d, h + 8));
  std::uint16_t planes = Le16(d, h + 12);
  out.bits = Le16(d, h + 14);
  std::uint32_t compression = Le32(d, h + 16);
  std::uint32_t colors_used = Le32(d, h + 32);

  if (out.height < 0) {
    out.height = -out.height;
    out.top_down = true;
  }
  if (out.width < 0 || out.height > INT32_MAX || planes != 1 || compression != 0)
    return std::unexpected(Unsupported());
  switch (out.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
      if (colors_used > (1u << out.bits)) return std::unexpected(Unsupported());
      out.palette_len = colors_used != 0 ? colors_used : 1u << out.bits;
      break;
    case 24:
    case 32:
      if (colors_used != 0) return std::unexpected(Unsupported());
      break;
    default:
      return std::unexpected(Unsupported());
  }
  out.palette_at = kFileHeaderSize + info_size;
  if (out.pixels_at < out.palette_at + std::size_t{4} * out.palette_len) {
    return std::unexpected(FormatError("bmp", "pixel data overlaps the headers"));
  }
  return out;
}

}  // namespace

std::expected<Dimensions, Error> DecodeBmpConfig(std::string_view data) {
  auto header = ReadHeader(data);
  if (!header) return std::unexpected(std::move(header.error()));
  return Dimensions{static_cast<int>(header->width), static_cast<int>(header->height)};
}

std::expected<Image, Error> DecodeBmp(std::string_view data) {
  auto header = ReadHeader(data);
  if (!header) return std::unexpected(std::move(header.error()));
  const BmpHeader& h = *header;
  if (!WithinPixelLimit(h.width, h.height)) return std::unexpected(internal::TooLarge("bmp"));

  if (h.width == 0 || h.height == 0) {
    return Image(Rect{0, 0, static_cast<int>(h.width), static_cast<int>(h.height)});
  }

  // Rows are padded to whole 32-bit words. Every row must be there before anything is
  // allocated, so a short file cannot claim a large image; the palette lies before the rows.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(h.width) * h.bits + 31) / 32 * 4;
  if (data.size() < h.pixels_at ||
      (data.size() - h.pixels_at) / row_bytes < static_cast<std::uint64_t>(h.height)) {
    return std::unexpected(EndOfData());
  }

  std::array<Rgba, 256> palette{};
  for (std::uint32_t i = 0; i < h.palette_len; ++i) {
    std::size_t at = h.palette_at + std::size_t{4} * i;
    palette[i] = Rgba{U8(data, at + 2), U8(data, at + 1), U8(data, at), 0xFF};
  }
  // An index past a short palette has no colour of its own; it reads as opaque black, so every
  // pixel stays opaque.
  for (std::uint32_t i = h.palette_len; i < palette.size(); ++i) palette[i] = Rgba{0, 0, 0, 0xFF};

  return internal::WithoutThrowing("bmp", [&]() -> std::expected<Image, Error> {
    Image img(Rect{0, 0, static_cast<int>(h.width), static_cast<int>(h.height)});
    for (std::int64_t row = 0; row < h.height; ++row) {
      const int y = static_cast<int>(h.top_down ? row : h.height - 1 - row);
      const std::size_t at = h.pixels_at + static_cast<std::size_t>(row * row_bytes);
      for (int x = 0; x < h.width; ++x) {
        switch (h.bits) {
          case 24:
          case 32: {
            std::size_t p = at + static_cast<std::size_t>(x) * (h.bits / 8);
            img.Set(x, y, Rgba{U8(data, p + 2), U8(data, p + 1), U8(data, p), 0xFF});
            break;
          }
          default: {
            // Indexed: the leftmost pixel is in the most significant bits of its byte.
            const unsigned per_byte = 8 / h.bits;
            std::uint8_t byte = U8(data, at + static_cast<std::size_t>(x) / per_byte);
            unsigned shift = 8 - h.bits * (static_cast<unsigned>(x) % per_byte + 1);
            img.Set(x, y, palette[(byte >> shift) & ((1u << h.bits) - 1)]);
          }
        }
      }
    }
    return img;
  });
}

namespace readers {

// The four reserved bytes of a BMP file header are zero.
internal::Reader bmp() {
  using namespace std::string_view_literals;
  return {"bmp", "BM????\0\0\0\0"sv, nullptr, DecodeBmpConfig, DecodeBmp};
}

}  // namespace readers

}  // namespace platform::image
