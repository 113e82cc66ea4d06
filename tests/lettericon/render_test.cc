#include "lettericon/render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lettericon/fonts/noto_sans_regular.h"
#include "support/decoded_png.h"

namespace lettericon {
namespace {

using test_support::DecodePng;
using test_support::FindInk;

constexpr Color kGold{0xEF, 0xC2, 0x5D, 0xFF};
constexpr Color kWhite{0xFF, 0xFF, 0xFF, 0xFF};

// Records each write; fails from the `fail_at`-th write on (1-based), when set.
class RecordingSink : public ByteSink {
 public:
  // Zero, the default, means that no write fails.
  explicit RecordingSink(int fail_at = 0) : fail_at_(fail_at) {}
  std::expected<void, platform::Error> Write(std::string_view bytes) override {
    // The write is recorded before the failure check, so a refused write counts too: with fail_at
    // 2, two entries remain after the error.
    writes.push_back(std::string(bytes));
    if (fail_at_ > 0 && static_cast<int>(writes.size()) >= fail_at_) {
      return std::unexpected(platform::Error("connection reset"));
    }
    return {};
  }
  std::string All() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }
  std::vector<std::string> writes;

 private:
  int fail_at_;
};

std::string Svg(std::string_view letter, Color background) {
  RecordingSink sink;
  // EXPECT is used here because the ASSERT macros return without a value and so do not compile in
  // a function that returns a string.
  EXPECT_TRUE(RenderSVG(letter, background, sink).has_value());
  EXPECT_EQ(sink.writes.size(), 1u) << "the SVG goes out in one write";
  return sink.All();
}

std::string Png(std::string_view letter, Color background, int size) {
  std::string out;
  StringSink sink(out);
  auto rendered = RenderPNG(letter, background, size, sink);
  // The message operand is evaluated only when the check fails, which matters because error() may
  // not be called on a result that holds a value.
  EXPECT_TRUE(rendered.has_value()) << rendered.error().message();
  return out;
}

TEST(RenderSVG, WritesTheFourLineDocument) {
  // The whole text is compared, whitespace included. Colours appear as lower-case hex without
  // their alpha byte, so EF C2 5D FF becomes #efc25d.
  EXPECT_EQ(Svg("M", kGold),
            "<svg width=\"100\" height=\"100\" xmlns=\"http://www.w3.org/2000/svg\">\n"
            "  <rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"#efc25d\"/>\n"
            "  <text x=\"50%\" y=\"50%\" dy=\"0.10em\" font-family=\"Helvetica Neue, Helvetica, "
            "sans-serif\" font-size=\"75\" dominant-baseline=\"middle\" text-anchor=\"middle\" "
            "fill=\"#ffffff\">M</text>\n"
            "</svg>\n");
}

// The two greys sit on either side of the switch: D2 still gets a white letter, and D3, one step
// lighter, gets the dark #505050.
TEST(RenderSVG, PicksTheLetterColorForContrast) {
  struct {
    Color background;
    std::string_view rect, text;
  } cases[] = {
      {kDefaultBackgroundColor, "fill=\"#909090\"/>", "fill=\"#ffffff\">M<"},
      {kWhite, "fill=\"#ffffff\"/>", "fill=\"#505050\">M<"},
      {{0xD2, 0xD2, 0xD2, 0xFF}, "fill=\"#d2d2d2\"/>", "fill=\"#ffffff\">M<"},
      {{0xD3, 0xD3, 0xD3, 0xFF}, "fill=\"#d3d3d3\"/>", "fill=\"#505050\">M<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect);
    const std::string svg = Svg("M", c.background);
    EXPECT_NE(svg.find(c.rect), std::string::npos) << svg;
    EXPECT_NE(svg.find(c.text), std::string::npos) << svg;
  }
}

TEST(RenderSVG, EscapesTheLetterAsXmlText) {
  struct {
    std::string_view letter, want;
  } cases[] = {
      {"<", "&lt;"},
      {">", "&gt;"},
      {"&", "&amp;"},
      {"\"", "&#34;"},
      {"'", "&#39;"},
      {"\t\n\r", "&#x9;&#xA;&#xD;"},
      {"Ж€😀", "Ж€😀"},
      // Invalid UTF-8 and characters XML cannot hold become U+FFFD.
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\x01", "\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},  // U+FFFE
      // Placeholder-like text is copied, not substituted.
      {"$BG_COLOR", "$BG_COLOR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    const std::string svg = Svg(c.letter, kGold);
    // The leading ">" and the closing tags pin both ends, so a stray character next to the escaped
    // letter fails as well. For "<" the search is for ">&lt;</text>" and the end of the document.
    EXPECT_NE(svg.find(">" + std::string(c.want) + "</text>\n</svg>\n"), std::string::npos) << svg;
  }
}

TEST(RenderSVG, PassesTheWriteErrorOn) {
  RecordingSink failing(1);
  auto rendered = RenderSVG("M", kGold, failing);
  ASSERT_FALSE(rendered.has_value());
  EXPECT_EQ(rendered.error().message(), "connection reset");
}

TEST(RenderPNG, DrawsTheLetterOnAnExactBackground) {
  struct {
    int size;
    int baseline;  // rows from the top
  } cases[] = {{1, 1}, {16, 11}, {144, 103}, {256, 184}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = Png("M", kGold, c.size);
    test_support::SaveForViewing("M-" + std::to_string(c.size) + ".png", bytes);
    const auto png = DecodePng(bytes);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, c.size);
    EXPECT_EQ(png->height, c.size);
    // Opaque pixels only: 8-bit truecolour without alpha.
    EXPECT_EQ(png->bit_depth, 8);
    EXPECT_EQ(png->color_type, 2);
    const int last = c.size - 1;
    if (c.size == 1) {
      // The one pixel is background with a trace of the letter: between gold and white.
      const Color p = png->At(0, 0);
      EXPECT_TRUE(p.r >= kGold.r && p.g >= kGold.g && p.b >= kGold.b && p.a == 0xFF);
      continue;
    }
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
      EXPECT_EQ(png->At(x, y), kGold) << "corner " << x << "," << y;
    }
    // "M" stands on the baseline, and its advance box is centred.
    const auto ink = FindInk(*png, kGold);
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(ink.bottom, c.baseline - 1);
    EXPECT_LE(std::abs(ink.left - (last - ink.right)), 1 + c.size / 100);
    if (c.size >= 144) {
      // Full coverage shows the letter colour itself: white on gold.
      bool white = false;
      for (int y = ink.top; y <= ink.bottom && !white; ++y) {
        for (int x = ink.left; x <= ink.right && !white; ++x) white = png->At(x, y) == kWhite;
      }
      EXPECT_TRUE(white);
    }
  }
}

// The IDAT chunks' data of a PNG file, joined: its one zlib stream.
std::string IdatOf(std::string_view png) {
  std::string idat;
  std::size_t at = 8;  // the signature
  while (at + 12 <= png.size()) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(std::uint8_t(png[i]));
    };
    const std::uint32_t length =
        byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (png.substr(at + 4, 4) == "IDAT") idat += png.substr(at + 8, length);
    at += 12 + length;
  }
  return idat;
}

std::string Inflate(std::string_view compressed) {
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
            Z_OK);
  out.resize(size);
  return out;
}

// zlib at level 9 with its default window (32 KiB) and memory level.
std::string DeflateAtLevel9(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Letter icons are compressed at least as well as zlib's best setting with its full window:
// the same rows (filter bytes included) recompressed so give no smaller stream.
TEST(RenderPNG, CompressesAtLeastAsWellAsLevelNineWithTheFullWindow) {
  const Color translucent{0x20, 0x40, 0x60, 0x80};
  struct {
    std::string_view letter;
    Color background;
  } icons[] = {
      {"M", kGold}, {"W", kWhite}, {"@", kGold}, {"\xE4\xB8\xAD", kGold}, {"g", translucent}};
  std::string table = "letter size: IDAT bytes, level 9 with a 32 KiB window\n";
  for (const auto& icon : icons) {
    for (int size : {1, 16, 32, 64, 144, 256}) {
      SCOPED_TRACE(std::string(icon.letter) + " at " + std::to_string(size));
      const std::string idat = IdatOf(Png(icon.letter, icon.background, size));
      const std::string rows = Inflate(idat);
      const std::size_t channels = icon.background.a == 0xFF ? 3 : 4;
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(size) * (size * channels + 1));
      const std::string reference = DeflateAtLevel9(rows);
      EXPECT_LE(idat.size(), reference.size());
      table += std::string(icon.letter) + " " + std::to_string(size) + ": " +
               std::to_string(idat.size()) + ", " + std::to_string(reference.size()) + "\n";
    }
  }
  std::printf("%s", table.c_str());
}

TEST(RenderPNG, KeepsAlphaOnlyWhenAPixelIsTranslucent) {
  const Color translucent{0x20, 0x40, 0x60, 0x80};
  const auto png = DecodePng(Png("M", translucent, 32));
  ASSERT_TRUE(png.has_value());
  // Type 6 is truecolour with alpha, against type 2 for the opaque icons above.
  EXPECT_EQ(png->color_type, 6);
  // The colour must come back unscaled by its alpha: red stays 0x20 and does not become about
  // 0x10.
  EXPECT_EQ(png->At(0, 0), translucent);
}

TEST(RenderPNG, CentresSeveralCharactersAsAWhole) {
  const auto one = DecodePng(Png("W", kGold, 144));
  const auto two = DecodePng(Png("WW", kGold, 144));
  ASSERT_TRUE(one && two);
  const auto a = FindInk(*one, kGold);
  const auto b = FindInk(*two, kGold);
  // Two letters must span more than one and a half times the ink of one, which fails if they are
  // drawn on top of each other. A span of 80 would require more than 120.
  EXPECT_GT(b.right - b.left, 3 * (a.right - a.left) / 2);
  // Column 143 is the last of 144, so this compares the margins of the pair as a whole.
  EXPECT_LE(std::abs(b.left - (143 - b.right)), 2);
}

TEST(RenderPNG, DrawsTheMissingGlyphForCharactersTheFontLacks) {
  // A CJK ideograph and a private-use character both fall back to glyph 0.
  const std::string ideograph = Png("中", kGold, 64);
  test_support::SaveForViewing("missing-64.png", ideograph);
  EXPECT_EQ(ideograph, Png("\xEE\x80\x80", kGold, 64));
  const auto png = DecodePng(ideograph);
  ASSERT_TRUE(png.has_value());
  EXPECT_FALSE(FindInk(*png, kGold).empty());
  EXPECT_NE(ideograph, Png("M", kGold, 64));
}

TEST(RenderPNG, DrawsNonLatinLetters) {
  for (std::string_view letter : {"Ж", "Ω", "ß"}) {
    SCOPED_TRACE(letter);
    const std::string bytes = Png(letter, kDefaultBackgroundColor, 144);
    test_support::SaveForViewing(std::string(letter) + "-144.png", bytes);
    EXPECT_NE(bytes, Png("中", kDefaultBackgroundColor, 144)) << "drawn as the missing glyph";
  }
}

TEST(RenderPNG, WritesThroughABufferAndPassesSinkErrorsOn) {
  // Long text at the largest size gives a file of several buffers.
  RecordingSink sink;
  ASSERT_TRUE(RenderPNG("ЖWgMЩ&Q", kGold, 256, sink).has_value());
  ASSERT_GT(sink.writes.size(), 1u);
  // The last write is left out because it carries whatever remains and may be shorter.
  for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) EXPECT_EQ(sink.writes[i].size(), 4096u);
  ASSERT_TRUE(DecodePng(sink.All()).has_value());

  // Failing at write 2 is meaningful because the same text was just shown to need more than one
  // write.
  for (int fail_at : {1, 2}) {
    SCOPED_TRACE(fail_at);
    RecordingSink failing(fail_at);
    auto rendered = RenderPNG("ЖWgMЩ&Q", kGold, 256, failing);
    ASSERT_FALSE(rendered.has_value());
    EXPECT_EQ(rendered.error().message(), "connection reset");
    // An equal count shows that nothing more is written once the sink has refused.
    EXPECT_EQ(failing.writes.size(), static_cast<std::size_t>(fail_at));
  }
}

TEST(RenderPNG, RejectsSizesOutOfRange) {
  for (int size : {0, -1, kMaxRenderSize + 1}) {
    std::string out;
    StringSink sink(out);
    EXPECT_FALSE(RenderPNG("M", kGold, size, sink).has_value());
    // A refused size must leave the sink untouched, without even a partial header.
    EXPECT_TRUE(out.empty());
  }
}

TEST(NotoSansRegularBytes, HoldsNotoSansRegular) {
  const auto bytes = fonts::NotoSansRegularBytes();
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes[3], 0x00);
  // Both calls must return the same address, so the font is not copied for each caller.
  EXPECT_EQ(fonts::NotoSansRegularBytes().data(), bytes.data());

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  // FreeType reads from this memory without copying it, so the bytes must stay valid until the
  // face is released.
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face),
            0);
  EXPECT_STREQ(face->family_name, "Noto Sans");
  EXPECT_STREQ(face->style_name, "Regular");
  // Index 0 is the missing glyph, so any other value means that the font has an "M".
  EXPECT_NE(FT_Get_Char_Index(face, U'M'), 0u);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace lettericon
