#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/image/codec_internal.h"
#include "platform/image/codecs.h"
#include "platform/image/reader_internal.h"

namespace platform::image {
namespace {

using internal::FormatError;
using platform::bytes::Be32;
using platform::bytes::U8;

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// Signature, chunk length and type, the 13 IHDR bytes and the CRC.
constexpr std::size_t kHeaderEnd = 8 + 8 + 13 + 4;

struct Ihdr {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

bool ValidDepth(std::uint8_t color_type, std::uint8_t depth) {
  switch (color_type) {
    case 0:  // grey
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:  // palette
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:  // RGB
    case 4:  // grey and alpha
    case 6:  // RGBA
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// The checks libpng makes of the first chunk before it reads anything else.
std::expected<Ihdr, Error> ReadIhdr(std::string_view d) {
  if (d.size() < kSignature.size()) return std::unexpected(EndOfData());
  if (d.substr(0, kSignature.size()) != kSignature) {
    return std::unexpected(FormatError("png", "not a PNG file"));
  }
  if (d.size() < kHeaderEnd) return std::unexpected(EndOfData());
  if (Be32(d, 8) != 13 || d.substr(12, 4) != "IHDR") {
    return std::unexpected(FormatError("png", "IHDR must be the first chunk, 13 bytes long"));
  }
  const auto* type_and_data = reinterpret_cast<const Bytef*>(d.data() + 12);
  if (crc32(crc32(0, nullptr, 0), type_and_data, 4 + 13) != Be32(d, 29)) {
    return std::unexpected(FormatError("png", "IHDR: CRC error"));
  }
  Ihdr h{Be32(d, 16), Be32(d, 20)};
  std::uint8_t depth = U8(d, 24), color_type = U8(d, 25);
  if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF) {
    return std::unexpected(FormatError("png", "IHDR: invalid image size"));
  }
  if (!ValidDepth(color_type, depth)) {
    return std::unexpected(FormatError("png", "IHDR: invalid bit depth or colour type"));
  }
  if (U8(d, 26) != 0 || U8(d, 27) != 0 || U8(d, 28) > 1) {
    return std::unexpected(FormatError("png", "IHDR: invalid compression, filter or interlace"));
  }
  return h;
}

// State shared with libpng's callbacks. libpng reports errors by longjmp; everything in here
// is trivially destructible, so nothing is skipped when it jumps.
struct PngInput {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
  char message[160];
};

void ReadData(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (in->size - in->pos < n) png_error(png, "unexpected EOF");
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(in->message, sizeof in->message, "png: %s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Owns the libpng read and info structures.
class PngReader {
 public:
  explicit PngReader(PngInput* in)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, in, OnError, OnWarning)) {
    if (png_ == nullptr) return;
    info_ = png_create_info_struct(png_);
    png_set_read_fn(png_, in, ReadData);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The steps below each catch libpng's longjmp in a frame of their own that holds no object with
// a destructor, and report it as false; the message is in PngInput.

bool ReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Asks libpng for straight RGBA rows of 8 or 16 bits (the source's depth), whatever the colour
// type; the number of interlace passes goes to `passes`.
bool SetUpTransforms(png_structp png, png_infop info, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  }
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool ReadImage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Converts one row of straight RGBA samples (big-endian when 16 bits) into the image.
void StoreRow(Image& img, int y, const png_byte* row, int width, bool wide) {
  for (int x = 0; x < width; ++x) {
    if (wide) {
      const png_byte* p = row + static_cast<std::size_t>(x) * 8;
      img.Set(
          x, y,
          FromStraight16(p[0] << 8 | p[1], p[2] << 8 | p[3], p[4] << 8 | p[5], p[6] << 8 | p[7]));
    } else {
      const png_byte* p = row + static_cast<std::size_t>(x) * 4;
      img.Set(x, y, FromStraight8(p[0], p[1], p[2], p[3]));
    }
  }
}

Error Failed(const PngInput& in) { return Error(in.message); }

std::expected<Image, Error> DecodePixels(std::string_view data) {
  PngInput in{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0, "png: error"};
  PngReader reader(&in);
  if (!reader.ok()) return std::unexpected(FormatError("png", "out of memory"));
  png_structp png = reader.png();
  png_infop info = reader.info();
  if (!ReadInfo(png, info)) return std::unexpected(Failed(in));

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!WithinPixelLimit(width, height)) return std::unexpected(internal::TooLarge("png"));
  const bool wide = png_get_bit_depth(png, info) == 16;

  int passes = 1;
  if (!SetUpTransforms(png, info, &passes)) return std::unexpected(Failed(in));
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes != static_cast<std::size_t>(width) * (wide ? 8 : 4)) {
    return std::unexpected(FormatError("png", "unexpected row layout"));
  }

  Image img(Rect{0, 0, static_cast<int>(width), static_cast<int>(height)});
  if (passes == 1) {
    std::vector<png_byte> row(row_bytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      if (!ReadRow(png, row.data())) return std::unexpected(Failed(in));
      StoreRow(img, static_cast<int>(y), row.data(), static_cast<int>(width), wide);
    }
    return img;
  }
  // Interlaced rows are filled in over several passes, so they all stay in memory.
  std::vector<png_byte> pixels(row_bytes * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + row_bytes * y;
  if (!ReadImage(png, rows.data())) return std::unexpected(Failed(in));
  for (png_uint_32 y = 0; y < height; ++y) {
    StoreRow(img, static_cast<int>(y), rows[y], static_cast<int>(width), wide);
  }
  return img;
}

}  // namespace

std::expected<Dimensions, Error> DecodePngConfig(std::string_view data) {
  auto h = ReadIhdr(data);
  if (!h) return std::unexpected(std::move(h.error()));
  return Dimensions{static_cast<int>(h->width), static_cast<int>(h->height)};
}

std::expected<Image, Error> DecodePng(std::string_view data) {
  // Our own header checks first: they refuse what libpng would, and an oversized image before
  // libpng allocates anything for it.
  auto h = ReadIhdr(data);
  if (!h) return std::unexpected(std::move(h.error()));
  if (!WithinPixelLimit(h->width, h->height)) return std::unexpected(internal::TooLarge("png"));
  return internal::WithoutThrowing("png", [&] { return DecodePixels(data); });
}

namespace readers {

internal::Reader png() {
  using namespace std::string_view_literals;
  return {"png", "\x89PNG\r\n\x1a\n"sv, nullptr, DecodePngConfig, DecodePng};
}

}  // namespace readers

}  // namespace platform::image
