#include "images.h"

#include <zlib.h>

#include <vector>

namespace tessaron::testing {
namespace {

void be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}
void le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}
void le32(std::string& out, std::uint32_t v) {
  le16(out, v & 0xFFFF);
  le16(out, v >> 16);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  be32(out, static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

std::string Png(std::uint32_t width, std::uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  chunk(png, "IHDR", ihdr);
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    for (std::uint32_t x = 0; x < width; ++x) raw += std::string("\x20\x80\xE0\xFF", 4);
  }
  uLongf size = compressBound(raw.size());
  std::vector<Bytef> packed(size);
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), size));
  chunk(png, "IEND", "");
  return png;
}

std::string Gif(std::uint16_t width, std::uint16_t height) {
  std::string gif = "GIF89a";
  le16(gif, width);
  le16(gif, height);
  gif += std::string("\x80\x00\x00", 3);              // global table of 2 colours
  gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
  gif += std::string("\x2C\x00\x00\x00\x00", 5);      // image at 0,0
  le16(gif, width);
  le16(gif, height);
  gif.push_back('\0');
  // LZW, minimum code size 2: clear, one pixel of colour 0, end. Whole at 1 by 1; larger
  // sizes are measured from the screen descriptor only.
  gif += std::string("\x02\x02\x44\x01\x00", 5);
  gif.push_back(';');
  return gif;
}

std::string JpegHeader(std::uint16_t width, std::uint16_t height) {
  std::string jpeg("\xFF\xD8\xFF\xC0\x00\x0B\x08", 7);
  jpeg.push_back(static_cast<char>(height >> 8));
  jpeg.push_back(static_cast<char>(height));
  jpeg.push_back(static_cast<char>(width >> 8));
  jpeg.push_back(static_cast<char>(width));
  jpeg += std::string("\x01\x01\x11\x00\xFF\xD9", 6);
  return jpeg;
}

std::string Bmp(std::int32_t width, std::int32_t height) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixels = stride * static_cast<std::uint32_t>(height);
  std::string bmp = "BM";
  le32(bmp, 54 + pixels);
  le32(bmp, 0);
  le32(bmp, 54);
  le32(bmp, 40);
  le32(bmp, static_cast<std::uint32_t>(width));
  le32(bmp, static_cast<std::uint32_t>(height));
  le16(bmp, 1);
  le16(bmp, 24);
  le32(bmp, 0);
  le32(bmp, pixels);
  le32(bmp, 2835);
  le32(bmp, 2835);
  le32(bmp, 0);
  le32(bmp, 0);
  bmp += std::string(pixels, '\x40');
  return bmp;
}

std::string Ico16And256() {
  const std::string small = Png(16, 16);
  const std::string large = Png(256, 256);
  std::string ico;
  le16(ico, 0);
  le16(ico, 1);
  le16(ico, 2);
  const std::uint32_t first = 6 + 2 * 16;
  auto entry = [&ico](std::uint8_t edge, const std::string& data, std::uint32_t offset) {
    ico.push_back(static_cast<char>(edge));
    ico.push_back(static_cast<char>(edge));
    ico += std::string("\x00\x00", 2);
    le16(ico, 1);
    le16(ico, 32);
    le32(ico, static_cast<std::uint32_t>(data.size()));
    le32(ico, offset);
  };
  entry(16, small, first);
  entry(0, large, first + static_cast<std::uint32_t>(small.size()));
  return ico + small + large;
}

}  // namespace tessaron::testing
