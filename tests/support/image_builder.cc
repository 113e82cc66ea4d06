#include "support/image_builder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace test_support {
namespace {

// Samples per pixel of a PNG colour type. Grey (0) and palette (3) take the default of one, as
// does an unknown type.
int Channels(std::uint8_t color_type) {
  switch (color_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

std::string Deflate(std::string_view raw) {
  // `size` goes in as the room available and comes back as the bytes written, hence the resize at
  // the end.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

std::string Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                 std::uint8_t color_type, std::uint8_t interlace) {
  std::string ihdr = Be32(width) + Be32(height);
  ihdr += static_cast<char>(depth);
  ihdr += static_cast<char>(color_type);
  ihdr += '\0';  // compression
  ihdr += '\0';  // filter method
  ihdr += static_cast<char>(interlace);
  return PngChunk("IHDR", ihdr);
}

// The Adam7 passes: first column and row, then column and row steps.
constexpr int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Scanlines with filter byte 0, in the order the image data stores them.
std::string Scanlines(const PngLayout& layout) {
  std::string raw;
  if (!layout.interlaced) {
    for (const std::string& row : layout.rows) raw += '\0' + row;
    return raw;
  }
  // Pixels are cut out of the rows with substr, which cannot split a byte.
  if (layout.depth < 8) throw std::invalid_argument("interlaced fixtures need whole-byte pixels");
  // Bytes per pixel: RGBA at depth 16 gives 4 * 16 / 8 = 8.
  const std::size_t pixel =
      static_cast<std::size_t>(Channels(layout.color_type)) * layout.depth / 8;
  for (const auto& pass : kAdam7) {
    // A pass that starts beyond the right edge has no pixels and must not leave filter bytes
    // behind. At width 4 the second pass, which starts at column 4, is skipped; a pass below the
    // last row ends in the row loop by itself.
    if (static_cast<std::uint32_t>(pass[0]) >= layout.width) continue;
    for (std::uint32_t y = pass[1]; y < layout.height; y += pass[3]) {
      raw += '\0';
      for (std::uint32_t x = pass[0]; x < layout.width; x += pass[2]) {
        raw += layout.rows[y].substr(x * pixel, pixel);
      }
    }
  }
  return raw;
}

// LSB-first bit packing of variable-width codes.
class BitWriter {
 public:
  // New bits go in above the pending ones, and fewer than 8 stay behind. `code` must fit in
  // `width` bits, or it would run into the next code. Codes 4, 1 and 5 at width 3 make 4 + 8 + 320
  // = 332, or 0x14C: byte 0x4C goes out and one bit remains.
  void Put(unsigned code, int width) {
    acc_ |= static_cast<std::uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      out_ += static_cast<char>(acc_ & 0xFF);
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  std::string Finish() {
    // The last partial byte is filled up with zero bits.
    if (bits_ > 0) out_ += static_cast<char>(acc_ & 0xFF);
    return out_;
  }

 private:
  std::string out_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

// LZW without compression: every pixel is a literal code, with a clear code often enough that
// the decoder's table never makes the code width grow.
std::string Lzw(const std::vector<std::uint8_t>& pixels, int min_code_size) {
  // The clear code is the first value above the literals, so each pixel must be below it. The end
  // code follows it, and one extra bit of width makes room for both.
  const unsigned clear = 1u << min_code_size;
  const int width = min_code_size + 1;
  // A decoder adds a table entry for each literal after the first, starting at clear + 2. With
  // min_code_size 8, 253 literals add 252 entries and bring the next free code to 510, short of
  // the 512 at which codes would widen to 10 bits.
  const unsigned literals_per_clear = clear - 3 > 0 ? clear - 3 : 1;
  BitWriter w;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // True for the first pixel as well, so the stream opens with a clear code.
    if (i % literals_per_clear == 0) w.Put(clear, width);
    w.Put(pixels[i], width);
  }
  w.Put(clear + 1, width);
  return w.Finish();
}

// GIF data blocks carry a length byte of at most 255, and a zero length ends the series. 300 bytes
// become blocks of 255 and 45 plus the terminator; empty input gives the terminator alone.
std::string SubBlocks(std::string_view data) {
  std::string out;
  while (!data.empty()) {
    std::size_t n = std::min<std::size_t>(255, data.size());
    out += static_cast<char>(n);
    out += data.substr(0, n);
    data.remove_prefix(n);
  }
  return out + '\0';
}

// Rounds up: 4 gives 2 and 5 gives 3. Both 0 and 1 give 0.
int Log2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

std::string PaletteBytes(const std::vector<Rgb>& palette) {
  std::string out;
  for (const Rgb& c : palette) {
    out += static_cast<char>(c.r);
    out += static_cast<char>(c.g);
    out += static_cast<char>(c.b);
  }
  return out;
}

}  // namespace

std::string Le16(std::uint16_t v) {
  // Braces make a string of these two characters; parentheses would mean a count and a fill
  // character.
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string Le32(std::uint32_t v) {
  return Le16(static_cast<std::uint16_t>(v & 0xFFFF)) + Le16(static_cast<std::uint16_t>(v >> 16));
}
std::string Be32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
                     static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

// The length counts the data alone, while the CRC covers type and data. An empty chunk such as
// IEND still takes 12 bytes.
std::string PngChunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(body.data()),
                    static_cast<uInt>(body.size()));
  return Be32(static_cast<std::uint32_t>(data.size())) + body +
         Be32(static_cast<std::uint32_t>(crc));
}

std::string Png(const PngLayout& layout) {
  std::string out = "\x89PNG\r\n\x1a\n";
  out +=
      Ihdr(layout.width, layout.height, layout.depth, layout.color_type, layout.interlaced ? 1 : 0);
  // PNG requires the palette before tRNS, and both before the image data.
  if (!layout.plte.empty()) out += PngChunk("PLTE", layout.plte);
  if (!layout.trns.empty()) out += PngChunk("tRNS", layout.trns);
  out += PngChunk("IDAT", Deflate(Scanlines(layout)));
  out += PngChunk("IEND", "");
  return out;
}

std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                          std::uint8_t color_type, std::uint8_t interlace) {
  return "\x89PNG\r\n\x1a\n" + Ihdr(width, height, depth, color_type, interlace);
}

std::string Gif(const GifLayout& layout) {
  std::string out = layout.version;
  out += Le16(layout.screen_width) + Le16(layout.screen_height);
  const int global_bits = Log2(layout.global_palette.size());
  // The top bit announces a palette and the low three bits hold log2 of its size minus one: 4
  // colours give 0x81, 256 give 0x87.
  out += static_cast<char>(layout.global_palette.empty() ? 0 : 0x80 | (global_bits - 1));
  out += '\0';  // background colour
  out += '\0';  // aspect ratio
  out += PaletteBytes(layout.global_palette);
  if (layout.comment_first) out += "\x21\xFE" + SubBlocks("made by hand");
  // The graphic control extension applies to the image after it, so it must be written first. Its
  // flag byte 0x01 says that the transparent index is in use.
  if (layout.transparent) {
    out += "\x21\xF9\x04\x01";
    out += Le16(0);  // delay
    out += static_cast<char>(*layout.transparent);
    // Zero bytes are appended as characters because += on a literal stops at the first NUL.
    out += '\0';
  }
  out += ',';
  out += Le16(layout.left) + Le16(layout.top) + Le16(layout.width) + Le16(layout.height);
  const int local_bits = Log2(layout.local_palette.size());
  // 0x40 marks interlaced rows; 0x80 and the low bits describe the local palette as in the screen
  // header.
  char flags = layout.interlaced ? 0x40 : 0;
  if (!layout.local_palette.empty()) flags = static_cast<char>(flags | 0x80 | (local_bits - 1));
  out += flags;
  out += PaletteBytes(layout.local_palette);

  std::vector<std::uint8_t> ordered;
  // Rows are stored in four passes: a frame of height 5 is written as rows 0, 4, 2, 1, 3. `pixels`
  // must hold width * height entries, as the row iterators are not checked.
  if (layout.interlaced) {
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = kStart[pass]; y < layout.height; y += kStep[pass]) {
        auto row = layout.pixels.begin() + static_cast<std::ptrdiff_t>(y) * layout.width;
        ordered.insert(ordered.end(), row, row + layout.width);
      }
    }
  } else {
    ordered = layout.pixels;
  }
  int min_code_size = layout.min_code_size;
  if (min_code_size == 0) {
    // A local palette takes precedence over the global one. Two colours need only one bit, but GIF
    // codes start at a size of 2, which also serves when there is no palette.
    min_code_size = std::max(2, layout.local_palette.empty() ? global_bits : local_bits);
  }
  out += static_cast<char>(min_code_size);
  out += SubBlocks(Lzw(ordered, min_code_size));
  out += ';';
  return out;
}

std::string Jpeg(int width, int height, int components, std::string_view samples, int quality,
                 bool progressive) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);  // exits on error; fixtures are always valid input
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on in_color_space, so that is set before; quality and progression adjust
  // the defaults and must come after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * components;
  std::string row;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes rows through a non-const pointer, so each is copied out of the view. `samples`
    // must hold width * height * components bytes.
    row = std::string(samples.substr(cinfo.next_scanline * stride, stride));
    JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row.data())};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocated this buffer with malloc and leaves freeing it to the caller, so it is
  // copied into `out` first.
  std::free(buffer);
  return out;
}

std::string Dib(const BmpLayout& layout) {
  std::string out = Le32(layout.info_size) + Le32(static_cast<std::uint32_t>(layout.width)) +
                    Le32(static_cast<std::uint32_t>(layout.height)) + Le16(layout.planes) +
                    Le16(layout.bits) + Le32(layout.compression) + Le32(0) + Le32(0) + Le32(0) +
                    Le32(layout.colors_used) + Le32(0);
  // The fields above take 40 bytes. An info_size of 108 or 124 appends zeros, while one below 40
  // would cut fields off.
  out.resize(layout.info_size, '\0');
  for (const Rgb& c : layout.palette) {
    out += static_cast<char>(c.b);
    out += static_cast<char>(c.g);
    out += static_cast<char>(c.r);
    out += '\0';
  }
  for (const std::string& row : layout.rows) {
    out += row;
    // The outer remainder keeps aligned rows as they are: 6 bytes get 2 more, 8 get none.
    out.resize(out.size() + (4 - row.size() % 4) % 4, '\0');
  }
  return out;
}

std::string Bmp(const BmpLayout& layout) {
  std::string dib = Dib(layout);
  // The pixels start after both headers and the palette: 14 + 40 + 4 * 2 = 62 for two colours.
  const std::uint32_t pixels_at =
      14 + layout.info_size + 4 * static_cast<std::uint32_t>(layout.palette.size());
  return "BM" + Le32(static_cast<std::uint32_t>(14 + dib.size())) + Le32(0) + Le32(pixels_at) + dib;
}

// The upper bounds are exclusive and the lower ones need not be 0. Empty bounds give an empty
// list.
std::vector<platform::image::Rgba> Pixels(const platform::image::Image& img) {
  std::vector<platform::image::Rgba> out;
  const platform::image::Rect& r = img.bounds();
  for (int y = r.min_y; y < r.max_y; ++y) {
    for (int x = r.min_x; x < r.max_x; ++x) out.push_back(img.At(x, y));
  }
  return out;
}

}  // namespace test_support
