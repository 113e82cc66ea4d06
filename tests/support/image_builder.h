#pragma once

// Builders of tiny image files for tests: each writes the format's bytes directly (PNG chunks
// with zlib, GIF with a plain LZW coder, BMP headers and rows) except JPEG, which libjpeg writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image.h"

namespace test_support {

// Little- and big-endian byte strings.
std::string Le16(std::uint16_t v);
std::string Le32(std::uint32_t v);
std::string Be32(std::uint32_t v);

// One PNG chunk: length, type, data and CRC.
std::string PngChunk(std::string_view type, std::string_view data);

struct PngLayout {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t depth = 8;
  std::uint8_t color_type = 6;
  bool interlaced = false;
  std::string plte{};  // written when not empty
  std::string trns{};  // written when not empty
  // Rows top to bottom, each packed as PNG stores it (no filter byte; sub-byte samples from the
  // most significant bit; 16-bit samples big-endian). Interlacing is done here.
  std::vector<std::string> rows{};
};
std::string Png(const PngLayout& layout);

// The 13 IHDR bytes and a file of only signature and IHDR: enough for header readers.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8,
                          std::uint8_t color_type = 6, std::uint8_t interlace = 0);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct GifLayout {
  std::string version = "GIF89a";
  std::uint16_t screen_width = 1;
  std::uint16_t screen_height = 1;
  std::vector<Rgb> global_palette{};  // a power of two from 2 to 256 entries, or none
  std::vector<Rgb> local_palette{};   // likewise
  std::optional<std::uint8_t> transparent{};
  bool comment_first = false;  // a comment extension before everything else
  std::uint16_t left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  // Colour indices of the frame, rows top to bottom; interlacing is done here.
  std::vector<std::uint8_t> pixels{};
  // Bits per code before the first clear code; 0 picks it from the palette size.
  int min_code_size = 0;
};
std::string Gif(const GifLayout& layout);

// A JPEG written by libjpeg at the given quality: `components` is 1 (grey), 3 (RGB input,
// stored as YCbCr) or 4 (CMYK input, stored with an Adobe marker); `samples` holds the
// interleaved input, rows top to bottom.
std::string Jpeg(int width, int height, int components, std::string_view samples, int quality = 100,
                 bool progressive = false);

struct BmpLayout {
  std::uint32_t info_size = 40;  // 40, 108 or 124; the extra bytes are zero
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows are stored top to bottom
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colors_used = 0;
  std::vector<Rgb> palette{};  // written as B, G, R, 0
  // Rows in stored order, each unpadded; padding to 4 bytes is added here.
  std::vector<std::string> rows{};
};
// The info header, palette and padded rows: a DIB, as inside an ICO file.
std::string Dib(const BmpLayout& layout);
// A BMP file: the 14-byte file header in front of Dib.
std::string Bmp(const BmpLayout& layout);

// Every pixel of `img` over its bounds, row by row, for comparisons.
std::vector<platform::image::Rgba> Pixels(const platform::image::Image& img);

}  // namespace test_support
