// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <vector>

#include "platform/image/codec_internal.h"
#include "platform/image/codecs.h"
#include "platform/image/reader_internal.h"

namespace platform::image {
namespace {

using internal::FormatError;
using platform::bytes::Be16;
using platform::bytes::U8;

// libjpeg-turbo's own limit on each dimension.
constexpr int kMaxDimension = 65500;
// A progressive file can describe any number of scans, each a pass over every coefficient;
// real images have about ten.
constexpr int kMaxScans = 1000;
// Enough for the coefficients of the largest image we decode, about 100 MB.
constexpr long kMaxMemory = 256L << 20;

// Walks the markers from SOI to the first frame header, as libjpeg does, and applies the
// checks libjpeg makes of the frame header.
std::expected<Dimensions, Error> ReadFrameHeader(std::string_view d) {
  if (d.size() < 2) return std::unexpected(EndOfData());
  if (U8(d, 0) != 0xFF || U8(d, 1) != 0xD8) {
    return std::unexpected(FormatError("jpeg", "missing SOI marker"));
  }
  std::size_t pos = 2;
  for (;;) {
    // libjpeg skips stray bytes before a marker and any number of 0xFF fill bytes; FF 00 is a
    // stuffed data byte, not a marker.
    std::uint8_t marker = 0;
    while (marker == 0) {
      while (pos < d.size() && U8(d, pos) != 0xFF) ++pos;
      while (pos < d.size() && U8(d, pos) == 0xFF) ++pos;
      if (pos >= d.size()) return std::unexpected(EndOfData());
      marker = U8(d, pos++);
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // TEM, RSTn
    switch (marker) {
      case 0xD8:
        return std::unexpected(FormatError("jpeg", "duplicate SOI marker"));
      case 0xD9:
        return std::unexpected(FormatError("jpeg", "no image before EOI"));
      case 0xDA:
        return std::unexpected(FormatError("jpeg", "SOS before SOF"));
      case 0xC3:
      case 0xC5:
      case 0xC6:
      case 0xC7:
      case 0xCB:
      case 0xCD:
      case 0xCE:
      case 0xCF:
        return std::unexpected(FormatError("jpeg", "unsupported JPEG process"));
      default:
        break;
    }
    if (d.size() - pos < 2) return std::unexpected(EndOfData());
    const std::size_t length = Be16(d, pos);
    if (length < 2) return std::unexpected(FormatError("jpeg", "invalid marker length"));
    const bool sof =
        marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
    if (!sof) {
      if (d.size() - pos < length) return std::unexpected(EndOfData());
      pos += length;
      continue;
    }
    if (d.size() - pos < 8) return std::unexpected(EndOfData());
    const std::uint8_t precision = U8(d, pos + 2);
    const int height = Be16(d, pos + 3);
    const int width = Be16(d, pos + 5);
    const std::uint8_t components = U8(d, pos + 7);
    if (precision != 8) return std::unexpected(FormatError("jpeg", "unsupported precision"));
    if (width == 0 || height == 0) return std::unexpected(FormatError("jpeg", "empty image"));
    if (width > kMaxDimension || height > kMaxDimension) {
      return std::unexpected(FormatError("jpeg", "image too large"));
    }
    if (components != 1 && components != 3 && components != 4) {
      return std::unexpected(FormatError("jpeg", "unsupported number of components"));
    }
    if (length != 8 + 3u * components) return std::unexpected(FormatError("jpeg", "invalid SOF"));
    if (d.size() - pos < length) return std::unexpected(EndOfData());
    for (std::size_t c = 0; c < components; ++c) {
      const std::uint8_t sampling = U8(d, pos + 8 + 3 * c + 1);
      const int h = sampling >> 4, v = sampling & 0x0F;
      if (h < 1 || h > 4 || v < 1 || v > 4) {
        return std::unexpected(FormatError("jpeg", "invalid sampling factors"));
      }
    }
    return Dimensions{width, height};
  }
}

// libjpeg reports errors through error_exit, which must not return; it jumps back to the step
// that is running. Everything here is trivially destructible, so the jump skips nothing.
struct JpegErrors {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 8];
};

[[noreturn]] void Fail(j_common_ptr cinfo, const char* text) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::snprintf(errors->message, sizeof errors->message, "%s", text);
  std::longjmp(errors->jump, 1);
}

[[noreturn]] void OnError(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  char message[JMSG_LENGTH_MAX + 8];
  std::snprintf(message, sizeof message, "jpeg: %s", text);
  Fail(cinfo, message);
}

// Warnings are dropped, except running out of data: libjpeg would pad the image with grey,
// but a truncated file is a failed decode.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) Fail(cinfo, "unexpected EOF");
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) Fail(cinfo, "jpeg: too many scans");
}

// Owns a decompressor; the error and progress managers must outlive it.
class JpegReader {
 public:
  JpegReader() {
    cinfo_.err = jpeg_std_error(&errors_.mgr);
    errors_.mgr.error_exit = OnError;
    errors_.mgr.emit_message = OnMessage;
    std::snprintf(errors_.message, sizeof errors_.message, "jpeg: error");
    progress_.progress_monitor = OnProgress;
  }
  ~JpegReader() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  j_decompress_ptr cinfo() { return &cinfo_; }
  jmp_buf& jump() { return errors_.jump; }
  Error error() const { return Error(errors_.message); }
  jpeg_progress_mgr* progress() { return &progress_; }
  void set_created() { created_ = true; }

 private:
  jpeg_decompress_struct cinfo_{};
  JpegErrors errors_{};
  jpeg_progress_mgr progress_{};
  bool created_ = false;
};

// Each step below runs libjpeg in a frame of its own that holds no object with a destructor,
// and returns false when libjpeg failed.

bool Create(JpegReader& r) {
  if (setjmp(r.jump())) return false;
  jpeg_create_decompress(r.cinfo());
  r.set_created();
  // Progressive files keep every coefficient in memory; past this libjpeg fails instead of
  // allocating more (there is no backing store).
  r.cinfo()->mem->max_memory_to_use = kMaxMemory;
  return true;
}

bool ReadHeader(JpegReader& r, const unsigned char* data, std::size_t size) {
  if (setjmp(r.jump())) return false;
  j_decompress_ptr cinfo = r.cinfo();
  cinfo->progress = r.progress();
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  return true;
}

bool Start(JpegReader& r) {
  if (setjmp(r.jump())) return false;
  j_decompress_ptr cinfo = r.cinfo();
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  return true;
}

bool ReadRow(JpegReader& r, JSAMPROW row) {
  if (setjmp(r.jump())) return false;
  JSAMPROW rows[1] = {row};
  // Only a suspending data source returns no row, and the memory source never suspends.
  if (jpeg_read_scanlines(r.cinfo(), rows, 1) != 1) {
    Fail(reinterpret_cast<j_common_ptr>(r.cinfo()), "jpeg: no row decoded");
  }
  return true;
}

Rgba FromCmyk(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k, bool inverted) {
  // Adobe's files (those with an Adobe marker) store CMYK inverted: 255 means no ink.
  if (!inverted) {
    c = static_cast<std::uint8_t>(255 - c);
    m = static_cast<std::uint8_t>(255 - m);
    y = static_cast<std::uint8_t>(255 - y);
    k = static_cast<std::uint8_t>(255 - k);
  }
  return Rgba{static_cast<std::uint8_t>(c * k / 255), static_cast<std::uint8_t>(m * k / 255),
              static_cast<std::uint8_t>(y * k / 255), 0xFF};
}

std::expected<Image, Error> DecodePixels(std::string_view data) {
  JpegReader reader;
  if (!Create(reader)) return std::unexpected(reader.error());
  if (!ReadHeader(reader, reinterpret_cast<const unsigned char*>(data.data()), data.size())) {
    return std::unexpected(reader.error());
  }
  j_decompress_ptr cinfo = reader.cinfo();
  if (!WithinPixelLimit(cinfo->image_width, cinfo->image_height)) {
    return std::unexpected(internal::TooLarge("jpeg"));
  }
  if (!Start(reader)) return std::unexpected(reader.error());
  if (cinfo->output_components != 4) {
    return std::unexpected(FormatError("jpeg", "unexpected output layout"));
  }
  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);
  const bool cmyk = cinfo->out_color_space == JCS_CMYK;
  const bool inverted = cinfo->saw_Adobe_marker;

  Image img(Rect{0, 0, width, height});
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    if (!ReadRow(reader, row.data())) return std::unexpected(reader.error());
    for (int x = 0; x < width; ++x) {
      const JSAMPLE* p = &row[static_cast<std::size_t>(x) * 4];
      img.Set(x, y,
              cmyk ? FromCmyk(p[0], p[1], p[2], p[3], inverted) : Rgba{p[0], p[1], p[2], 0xFF});
    }
  }
  // The rest of the file (trailing markers) is never read: the pixels are complete.
  return img;
}

}  // namespace

std::expected<Dimensions, Error> DecodeJpegConfig(std::string_view data) {
  return ReadFrameHeader(data);
}

std::expected<Image, Error> DecodeJpeg(std::string_view data) {
  // Our own walk first: it refuses what libjpeg would, and an oversized image before libjpeg
  // allocates anything for it.
  auto dims = ReadFrameHeader(data);
  if (!dims) return std::unexpected(std::move(dims.error()));
  if (!WithinPixelLimit(dims->width, dims->height)) {
    return std::unexpected(internal::TooLarge("jpeg"));
  }
  return internal::WithoutThrowing("jpeg", [&] { return DecodePixels(data); });
}

namespace readers {

internal::Reader jpeg() {
  using namespace std::string_view_literals;
  return {"jpeg", "\xff\xd8"sv, nullptr, DecodeJpegConfig, DecodeJpeg};
}

}  // namespace readers

}  // namespace platform::image
