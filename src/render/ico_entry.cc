#include <algorithm>
#include <cstdint>

#include "platform/bytes/byte_order.h"
#include "render/ico_entry_internal.h"

namespace render::internal {
namespace {

using platform::bytes::Le16;
using platform::bytes::Le32;
using platform::bytes::U8;
using platform::image::Image;

constexpr std::size_t kDibHeaderSize = 40;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

int ShorterSide(const ico::icondirEntry& e) { return std::min(e.width(), e.height()); }

// Sets the alpha of every pixel of `img`, an opaque decoded bitmap, from the bitmap's own bytes
// at `dib` (its 40-byte header first). Leaves it opaque when the bytes are not all there.
void ApplyBitmapAlpha(std::string_view dib, Image& img) {
  if (dib.size() < kDibHeaderSize) return;
  const auto height = static_cast<std::int32_t>(Le32(dib, 8));
  const unsigned bits = Le16(dib, 14);
  const std::uint32_t colors_used = Le32(dib, 32);
  // Top-down rows (a negative height) are not an ICO layout; such an entry stays opaque.
  if (height <= 0) return;
  const int w = img.bounds().Dx();
  const int h = img.bounds().Dy();
  if (w <= 0 || h <= 0) return;
  std::uint64_t palette_len = colors_used;
  if (palette_len == 0 && bits <= 8) palette_len = std::uint64_t{1} << bits;
  const std::uint64_t pixels_at = kDibHeaderSize + 4 * palette_len;
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(w) * bits + 31) / 32 * 4;
  const std::uint64_t mask_at = pixels_at + row_bytes * static_cast<std::uint64_t>(h);
  const std::uint64_t mask_row = (static_cast<std::uint64_t>(w) + 31) / 32 * 4;

  // Rows are stored bottom-up.
  auto set_alpha = [&](auto alpha_of) {
    for (int y = 0; y < h; ++y) {
      const std::uint64_t row = static_cast<std::uint64_t>(h - 1 - y);
      for (int x = 0; x < w; ++x) {
        const int px = img.bounds().min_x + x;
        const int py = img.bounds().min_y + y;
        const platform::image::Rgba c = img.At(px, py);
        img.Set(px, py, platform::image::FromStraight8(c.r, c.g, c.b, alpha_of(row, x)));
      }
    }
  };

  if (bits == 32 && mask_at <= dib.size()) {
    bool any = false;
    for (std::uint64_t i = pixels_at + 3; i < mask_at && !any; i += 4) any = U8(dib, i) != 0;
    if (any) {
      set_alpha([&](std::uint64_t row, int x) {
        return U8(dib, pixels_at + row * row_bytes + static_cast<std::uint64_t>(x) * 4 + 3);
      });
      return;
    }
  }
  if (mask_at + mask_row * static_cast<std::uint64_t>(h) > dib.size()) return;
  set_alpha([&](std::uint64_t row, int x) -> std::uint8_t {
    const std::uint8_t byte = U8(dib, mask_at + row * mask_row + static_cast<std::uint64_t>(x) / 8);
    return (byte >> (7 - x % 8) & 1) != 0 ? 0 : 0xFF;
  });
}

}  // namespace

std::optional<std::size_t> ChooseIcoEntry(const ico::icondir& dir, int edge) {
  std::optional<std::size_t> best;
  auto better = [&](const ico::icondirEntry& e, const ico::icondirEntry& b) {
    const int es = ShorterSide(e);
    const int bs = ShorterSide(b);
    const bool e_fits = es >= edge;
    const bool b_fits = bs >= edge;
    if (e_fits != b_fits) return e_fits;
    if (es != bs) return e_fits ? es < bs : es > bs;
    return e.BitsPerPixel > b.BitsPerPixel;
  };
  for (std::size_t i = 0; i < dir.Entries.size(); ++i) {
    if (!best || better(dir.Entries[i], dir.Entries[*best])) best = i;
  }
  return best;
}

std::expected<Image, platform::Error> DecodeIcoEntry(const ico::icondir& dir, std::size_t index,
                                                     std::string_view data) {
  if (index >= dir.Entries.size()) return std::unexpected(ico::ErrInvalid());
  const ico::icondirEntry& entry = dir.Entries[index];
  auto img = ico::DecodeEntry(entry, data);
  if (!img) return img;
  const std::string_view at = data.substr(entry.Offset);
  if (!at.starts_with(kPngSignature)) ApplyBitmapAlpha(at, *img);
  return img;
}

}  // namespace render::internal
