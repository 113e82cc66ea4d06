#include "lettericon/render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include <png.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lettericon/contrast_internal.h"
#include "lettericon/fonts/noto_sans_regular.h"
#include "platform/log/line_logger.h"
#include "platform/text/escape.h"
#include "platform/text/utf8.h"

namespace lettericon {
namespace {

using platform::Error;

// The golden ratio's inverse: the letter's em size relative to the edge length.
constexpr double kFontScale = 0.618034;
// The top margin above the ascent, relative to the edge length (51/512).
constexpr double kTopMargin = 0.099609375;
constexpr std::size_t kOutputBufferSize = 4096;

// ---- FreeType

struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDone>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDone>;

Error FreeTypeError(std::string_view what, FT_Error code) {
  const char* text = FT_Error_String(code);
  return Error("lettericon: " + std::string(what) + ": " +
               (text ? std::string(text) : "FreeType error " + std::to_string(code)));
}

// A face of the built-in font with the library that owns it. The face goes first.
struct Face {
  LibraryPtr library;
  FacePtr face;
};

// FreeType's library and face objects are not safe to share between threads, so every render
// opens its own over the read-only font bytes.
std::expected<Face, Error> OpenFace(std::span<const unsigned char> bytes) {
  FT_Library library = nullptr;
  if (FT_Error e = FT_Init_FreeType(&library)) return std::unexpected(FreeTypeError("init", e));
  Face f;
  f.library.reset(library);
  FT_Face face = nullptr;
  if (FT_Error e =
          FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)) {
    return std::unexpected(FreeTypeError("parse font", e));
  }
  f.face.reset(face);
  return f;
}

// The font as every render shares it: its bytes and, when FreeType cannot read them, why.
struct ParsedFont {
  std::span<const unsigned char> bytes;
  std::optional<Error> error;
};

const ParsedFont& parsedFont() {
  static const ParsedFont font = [] {
    ParsedFont parsed{fonts::NotoSansRegularBytes(), std::nullopt};
    if (auto face = OpenFace(parsed.bytes); !face) parsed.error = face.error();
    return parsed;
  }();
  return font;
}

// ---- Canvas

// Non-premultiplied RGBA rows, top to bottom.
struct Canvas {
  int size;
  std::vector<std::uint8_t> pixels;

  Canvas(int edge, Color fill) : size(edge), pixels(static_cast<std::size_t>(edge) * edge * 4) {
    const std::uint8_t rgba[4] = {fill.r, fill.g, fill.b, fill.a};
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], rgba, 4);
  }

  bool Opaque() const {
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
      if (pixels[i] != 0xFF) return false;
    }
    return true;
  }
};

std::uint8_t Over(std::uint8_t src, std::uint8_t dst, unsigned coverage) {
  return static_cast<std::uint8_t>((src * coverage + dst * (255 - coverage) + 127) / 255);
}

// Composites an 8-bit coverage bitmap in `color` over the canvas, its top-left corner at
// (left, top); what falls outside the canvas is dropped.
void Composite(Canvas& canvas, const FT_Bitmap& bitmap, int left, int top, Color color) {
  const int rows = static_cast<int>(bitmap.rows);
  const int width = static_cast<int>(bitmap.width);
  for (int y = std::max(0, -top); y < rows && top + y < canvas.size; ++y) {
    const unsigned char* coverage = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (int x = std::max(0, -left); x < width && left + x < canvas.size; ++x) {
      const unsigned a = coverage[x];
      if (a == 0) continue;
      std::uint8_t* p =
          &canvas.pixels[(static_cast<std::size_t>(top + y) * canvas.size + (left + x)) * 4];
      const unsigned alpha = color.a * a / 255;
      p[0] = Over(color.r, p[0], alpha);
      p[1] = Over(color.g, p[1], alpha);
      p[2] = Over(color.b, p[2], alpha);
      p[3] = static_cast<std::uint8_t>(alpha + p[3] * (255 - alpha) / 255);
    }
  }
}

// Draws `letter` centred by its advance on the canvas, its baseline a fixed share of the edge
// below the top: the layout is a function of the edge length alone.
std::expected<void, Error> DrawLetter(Canvas& canvas, std::string_view letter, Color color) {
  const ParsedFont& font = parsedFont();
  if (font.error) return std::unexpected(*font.error);
  auto opened = OpenFace(font.bytes);
  if (!opened) return std::unexpected(opened.error());
  FT_Face face = opened->face.get();

  const int size = canvas.size;
  const double fontSize = kFontScale * size;
  // One point is one pixel at 72 dpi; the size is given in 1/64 point.
  if (FT_Error e = FT_Set_Char_Size(face, 0, std::lround(fontSize * 64), 72, 72)) {
    return std::unexpected(FreeTypeError("set size", e));
  }
  constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

  // Characters the font lacks map to glyph 0, its "missing" glyph.
  struct Glyph {
    FT_UInt index;
    FT_Pos advance;  // 1/64 pixel
  };
  std::vector<Glyph> glyphs;
  std::int32_t advance = 0;
  for (std::string_view rest = letter; !rest.empty();) {
    const auto ch = platform::text::DecodeUtf8(rest);
    rest.remove_prefix(ch.valid() ? ch.length : 1);
    const FT_UInt index = FT_Get_Char_Index(face, ch.code);
    FT_Fixed linear = 0;  // 16.16 pixels
    if (FT_Error e = FT_Get_Advance(face, index, kLoadFlags, &linear)) {
      return std::unexpected(FreeTypeError("measure glyph", e));
    }
    glyphs.push_back({index, (linear + 512) >> 10});
    advance += static_cast<std::int32_t>(glyphs.back().advance);
  }

  std::int32_t penX = (size * 64 - advance) / 2;
  const int baseline = static_cast<int>(std::trunc(kTopMargin * size)) +
                       static_cast<int>(std::ceil(fontSize * 72 / 72));
  for (const Glyph& g : glyphs) {
    if (FT_Error e = FT_Load_Glyph(face, g.index, kLoadFlags)) {
      return std::unexpected(FreeTypeError("load glyph", e));
    }
    FT_GlyphSlot slot = face->glyph;
    // Whole pixels go into the bitmap's position, the fraction into the outline, so the
    // rasteriser sees the exact pen position.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Translate(&slot->outline, penX & 63, 0);
    if (FT_Error e = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
      return std::unexpected(FreeTypeError("render glyph", e));
    }
    Composite(canvas, slot->bitmap, (penX >> 6) + slot->bitmap_left, baseline - slot->bitmap_top,
              color);
    penX += static_cast<std::int32_t>(g.advance);
  }
  return {};
}

// ---- PNG

// Collects libpng's output in a 4096-byte buffer in front of the sink, and keeps the first
// failure of either.
class PngOutput {
 public:
  explicit PngOutput(ByteSink& sink) : sink_(sink) {}

  // False when the sink failed; the failure is kept.
  bool Append(const unsigned char* data, std::size_t length) {
    while (length > 0) {
      if (used_ == buffer_.size() && !Flush()) return false;
      const std::size_t n = std::min(length, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, data, n);
      used_ += n;
      data += n;
      length -= n;
    }
    return true;
  }

  bool Flush() {
    if (used_ == 0) return true;
    auto written = sink_.Write(std::string_view(buffer_.data(), used_));
    used_ = 0;
    if (!written) {
      if (!error_) error_ = std::move(written.error());
      return false;
    }
    return true;
  }

  void SetEncoderError(const char* message) {
    if (!error_) error_ = Error(std::string("png: ") + (message ? message : "encoding failed"));
  }

  std::optional<Error>& error() { return error_; }

 private:
  ByteSink& sink_;
  std::array<char, kOutputBufferSize> buffer_;
  std::size_t used_ = 0;
  std::optional<Error> error_;
};

// libpng reports errors by longjmp. The callbacks below and EncodeRows keep no object with a
// destructor alive across a libpng call, so the jump skips no destructor.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  static_cast<PngOutput*>(png_get_error_ptr(png))->SetEncoderError(message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, std::size_t length) {
  if (!static_cast<PngOutput*>(png_get_io_ptr(png))->Append(data, length)) {
    png_error(png, "write failed");
  }
}

void OnPngFlush(png_structp) {}

struct PngWriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriteStruct() = default;
  PngWriteStruct(const PngWriteStruct&) = delete;
  PngWriteStruct& operator=(const PngWriteStruct&) = delete;
  ~PngWriteStruct() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// Encodes `rows` (RGBA, `size` x `size`) at the best compression; an opaque image is stored as
// 8-bit truecolour without alpha. False after a libpng error.
bool EncodeRows(png_structp png, png_infop info, png_bytepp rows, int size, bool opaque) {
  if (setjmp(png_jmpbuf(png))) return false;
  // zlib's best: level 9 with its full window and default memory level. A smaller window
  // renders faster but makes files 8 to 9% larger; renders are cached, the files are not.
  png_set_compression_level(png, 9);
  // A flat background with one glyph compresses best without row filters: the rows above
  // repeat whole, and deflate finds them. Trying five filters per row, libpng's default,
  // gave larger files (by 15% over a sample of letters and sizes) and cost more time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The canvas is RGBA; for an opaque image the alpha byte of each pixel is skipped.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

std::expected<void, Error> EncodePNG(Canvas& canvas, ByteSink& sink) {
  PngOutput output(sink);
  PngWriteStruct w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, OnPngError, OnPngWarning);
  if (!w.png) return std::unexpected(Error("png: cannot create encoder"));
  w.info = png_create_info_struct(w.png);
  if (!w.info) return std::unexpected(Error("png: cannot create encoder"));
  png_set_write_fn(w.png, &output, OnPngWrite, OnPngFlush);

  std::vector<png_bytep> rows(static_cast<std::size_t>(canvas.size));
  for (int y = 0; y < canvas.size; ++y) {
    rows[y] = &canvas.pixels[static_cast<std::size_t>(y) * canvas.size * 4];
  }
  const bool encoded = EncodeRows(w.png, w.info, rows.data(), canvas.size, canvas.Opaque());
  if (!encoded || output.error()) {
    if (!output.error()) output.SetEncoderError(nullptr);
    return std::unexpected(std::move(*output.error()));
  }
  if (!output.Flush()) return std::unexpected(std::move(*output.error()));
  return {};
}

}  // namespace

void Init() {
  const ParsedFont& font = parsedFont();
  static const bool reported = [&] {
    if (font.error) {
      platform::log::LineLogger(STDERR_FILENO, "",
                                platform::log::LineLogger::kDate | platform::log::LineLogger::kTime)
          .Print(font.error->message());
    }
    return true;
  }();
  (void)reported;
}

std::expected<void, Error> RenderPNG(std::string_view letter, Color background, int size,
                                     ByteSink& out) {
  if (size < 1 || size > kMaxRenderSize) {
    return std::unexpected(Error("lettericon: size " + std::to_string(size) + " out of range"));
  }
  Canvas canvas(size, background);
  if (auto drawn = DrawLetter(canvas, letter, internal::pickForegroundColor(background)); !drawn) {
    return drawn;
  }
  return EncodePNG(canvas, out);
}

std::expected<void, Error> RenderSVG(std::string_view letter, Color background, ByteSink& out) {
  std::string svg;
  svg.reserve(512);
  svg += "<svg width=\"100\" height=\"100\" xmlns=\"http://www.w3.org/2000/svg\">\n";
  svg += "  <rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"";
  svg += ColorToHex(background);
  svg += "\"/>\n";
  svg +=
      "  <text x=\"50%\" y=\"50%\" dy=\"0.10em\" font-family=\"Helvetica Neue, Helvetica, "
      "sans-serif\" font-size=\"75\" dominant-baseline=\"middle\" text-anchor=\"middle\" "
      "fill=\"";
  svg += ColorToHex(internal::pickForegroundColor(background));
  svg += "\">";
  platform::text::AppendXmlEscaped(svg, letter);
  svg += "</text>\n";
  svg += "</svg>\n";
  return out.Write(svg);
}

}  // namespace lettericon
