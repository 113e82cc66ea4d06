#include "platform/image/png_encode.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/bytes/byte_order.h"

namespace platform::image {
namespace {

constexpr std::uint8_t kColourPalette = 3;
constexpr std::uint8_t kColourRgb = 2;
constexpr std::uint8_t kColourRgba = 6;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void AppendChunk(std::string& out, const char type[4], std::string_view data) {
  platform::bytes::PutBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out += data;
  const std::uint32_t crc = libdeflate_crc32(0, out.data() + start, out.size() - start);
  platform::bytes::PutBe32(out, crc);
}

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// The sum of the filtered bytes read as signed values: small sums compress well.
std::uint64_t Cost(const std::uint8_t* row, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(row[i])));
  return sum;
}

// Appends the rows of `pixels` (`bpp` bytes per pixel, `stride` bytes per row), each behind the
// filter byte of the filter that suits it best.
void FilterRows(const std::vector<std::uint8_t>& pixels, std::size_t stride, int rows, int bpp,
                std::vector<std::uint8_t>& out) {
  std::array<std::vector<std::uint8_t>, 5> filtered;
  for (auto& f : filtered) f.resize(stride);
  const std::vector<std::uint8_t> zero(stride, 0);
  out.reserve(out.size() + (stride + 1) * static_cast<std::size_t>(rows));
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* row = pixels.data() + stride * y;
    const std::uint8_t* up = y > 0 ? row - stride : zero.data();
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
      const int b = up[i];
      const int c = i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
      filtered[0][i] = row[i];
      filtered[1][i] = static_cast<std::uint8_t>(row[i] - a);
      filtered[2][i] = static_cast<std::uint8_t>(row[i] - b);
      filtered[3][i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
      filtered[4][i] = static_cast<std::uint8_t>(row[i] - Paeth(a, b, c));
    }
    std::size_t best = 0;
    std::uint64_t bestCost = Cost(filtered[0].data(), stride);
    for (std::size_t f = 1; f < filtered.size(); ++f) {
      const std::uint64_t cost = Cost(filtered[f].data(), stride);
      if (cost < bestCost) {
        best = f;
        bestCost = cost;
      }
    }
    out.push_back(static_cast<std::uint8_t>(best));
    out.insert(out.end(), filtered[best].begin(), filtered[best].end());
  }
}

std::uint32_t Key(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

std::expected<std::string, Error> EncodePng(std::span<const std::uint8_t> rgba, int width,
                                            int height, int level) {
  if (width < 1 || height < 1 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return std::unexpected(Error("png: no image to encode"));
  }
  level = std::clamp(level, kPngFastestLevel, kPngSmallestLevel);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;

  // The distinct colours, up to one more than a palette holds, in order of first use; and
  // whether every pixel is opaque.
  std::unordered_map<std::uint32_t, std::uint8_t> index;
  std::vector<std::uint32_t> palette;
  bool opaque = true;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    opaque = opaque && p[3] == 0xFF;
    if (palette.size() <= 256 && !index.contains(Key(p))) {
      if (palette.size() < 256) index.emplace(Key(p), static_cast<std::uint8_t>(palette.size()));
      palette.push_back(Key(p));
    }
  }
  const bool indexed = palette.size() <= 256;

  std::vector<std::uint8_t> raw;
  std::uint8_t colourType = kColourRgba;
  std::string plte, trns;
  if (indexed) {
    colourType = kColourPalette;
    // Colours that are not opaque first, so that tRNS names only them.
    std::vector<std::uint32_t> order = palette;
    std::stable_partition(order.begin(), order.end(),
                          [](std::uint32_t c) { return (c & 0xFF) != 0xFF; });
    for (std::size_t i = 0; i < order.size(); ++i) {
      index[order[i]] = static_cast<std::uint8_t>(i);
      plte += static_cast<char>(order[i] >> 24);
      plte += static_cast<char>(order[i] >> 16);
      plte += static_cast<char>(order[i] >> 8);
      if ((order[i] & 0xFF) != 0xFF) trns += static_cast<char>(order[i] & 0xFF);
    }
    raw.reserve((static_cast<std::size_t>(width) + 1) * height);
    for (int y = 0; y < height; ++y) {
      raw.push_back(0);
      for (int x = 0; x < width; ++x) {
        raw.push_back(index[Key(rgba.data() + 4 * (static_cast<std::size_t>(y) * width + x))]);
      }
    }
  } else {
    const int bpp = opaque ? 3 : 4;
    colourType = opaque ? kColourRgb : kColourRgba;
    std::vector<std::uint8_t> packed;
    if (opaque) {
      packed.reserve(pixels * 3);
      for (std::size_t i = 0; i < pixels; ++i)
        packed.insert(packed.end(), &rgba[4 * i], &rgba[4 * i] + 3);
    } else {
      packed.assign(rgba.begin(), rgba.end());
    }
    FilterRows(packed, static_cast<std::size_t>(width) * bpp, height, bpp, raw);
  }

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(level));
  if (!compressor) return std::unexpected(Error("png: out of memory"));
  std::string idat(libdeflate_zlib_compress_bound(compressor.get(), raw.size()), '\0');
  const std::size_t compressed =
      libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), idat.data(), idat.size());
  if (compressed == 0) return std::unexpected(Error("png: compression failed"));
  idat.resize(compressed);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  platform::bytes::PutBe32(ihdr, static_cast<std::uint32_t>(width));
  platform::bytes::PutBe32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += static_cast<char>(8);  // bits per channel, or per palette index
  ihdr += static_cast<char>(colourType);
  ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  AppendChunk(out, "IHDR", ihdr);
  if (indexed) {
    AppendChunk(out, "PLTE", plte);
    if (!trns.empty()) AppendChunk(out, "tRNS", trns);
  }
  AppendChunk(out, "IDAT", idat);
  AppendChunk(out, "IEND", "");
  return out;
}

}  // namespace platform::image
