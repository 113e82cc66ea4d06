// Every kind of source through the real helper: the answer is exactly P x P in the named
// format, and keeps the quality promises.

#include <gtest/gtest.h>

#include <functional>

#include "platform/json/writer.h"
#include "pool_fixture.h"
#include "support/render_sources.h"

namespace render {
namespace {

using namespace test_support;

class Conformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A generous deadline: sanitizer builds render far slower than release ones.
    pool_ = StartPool(HelperOptions(2, std::chrono::seconds(20))).release();
  }
  static void TearDownTestSuite() {
    delete pool_;
    pool_ = nullptr;
  }

  // Renders and decodes; fails the test on either failure.
  static std::expected<Pixels, std::string> Rendered(const std::string& source, Job job) {
    if (pool_ == nullptr) return std::unexpected("no pool");
    auto got = RenderOnce(*pool_, source, job);
    if (!got) return std::unexpected(got.error().message());
    if (got->width != job.size || got->height != job.size) return std::unexpected("size");
    auto pixels = DecodeAnswer(*got, job.output);
    if (pixels && (pixels->width != job.size || pixels->height != job.size)) {
      return std::unexpected("decoded size " + std::to_string(pixels->width) + "x" +
                             std::to_string(pixels->height));
    }
    return pixels;
  }

  static RenderPool* pool_;
};
RenderPool* Conformance::pool_ = nullptr;

TEST_F(Conformance, EveryKindGivesExactlyPxPAndKeepsASolidColour) {
  auto webp = SolidWebp(200, 200, kGreen);
  ASSERT_TRUE(webp.has_value()) << webp.error();
  auto avif = SolidAvif(80, 80, kBlue);
  ASSERT_TRUE(avif.has_value()) << avif.error();
  struct {
    const char* name;
    std::string source;
    SourceKind kind;
    int size;
    Colour colour;
    int tolerance;
  } cases[] = {
      {"PNG larger than P", SolidPng(512, 512, kRed), SourceKind::kRaster, 64, kRed, 1},
      {"PNG smaller than P", SolidPng(16, 16, kBlue), SourceKind::kRaster, 64, kBlue, 1},
      {"PNG at an odd size", SolidPng(100, 100, kGreen), SourceKind::kRaster, 37, kGreen, 1},
      {"ICO, its 64 px entry", ThreeEntryIco(), SourceKind::kRaster, 64, kBlue, 1},
      {"ICO, its 16 px entry", ThreeEntryIco(), SourceKind::kRaster, 16, kRed, 1},
      {"JPEG", SolidJpeg(100, 100, kRed), SourceKind::kRaster, 64, kRed, 6},
      {"large JPEG, shrunk on load", SolidJpeg(1024, 1024, kGreen), SourceKind::kRaster, 64, kGreen,
       6},
      {"GIF", SolidGif(40, 40, kBlue), SourceKind::kRaster, 64, kBlue, 1},
      {"BMP", SolidBmp(48, 48, kGreen), SourceKind::kRaster, 32, kGreen, 1},
      {"SVG", SolidSvg(100, 100, kRed), SourceKind::kSvg, 128, kRed, 1},
      {"WebP", *webp, SourceKind::kRaster, 64, kGreen, 1},
      {"AVIF", *avif, SourceKind::kRaster, 64, kBlue, 3},
  };
  for (const auto& c : cases) {
    for (Output output : {Output::kPng, Output::kWebp}) {
      SCOPED_TRACE(std::string(c.name) + (output == Output::kPng ? " as PNG" : " as WebP"));
      auto got = Rendered(c.source, Job{.size = c.size, .output = output, .kind = c.kind});
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_TRUE(AllNear(*got, c.colour, c.tolerance))
          << "centre " << int(At(*got, c.size / 2, c.size / 2).r) << ","
          << int(At(*got, c.size / 2, c.size / 2).g) << ","
          << int(At(*got, c.size / 2, c.size / 2).b) << ","
          << int(At(*got, c.size / 2, c.size / 2).a);
    }
  }
}

TEST_F(Conformance, IcoBitmapEntryKeepsItsTransparency) {
  // P 32 picks the 32 px bitmap entry, whose corners are transparent.
  auto got = Rendered(ThreeEntryIco(), Job{.size = 32});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(At(*got, 0, 0).a, 0);
  EXPECT_EQ(At(*got, 16, 16), kGreen);
}

// Downscaling without premultiplied alpha blends the shape with the black of transparent
// pixels: a dark fringe, pixels darker than both shape and background.
TEST_F(Conformance, ShapesOnTransparencyKeepCleanEdges) {
  for (Colour shape : {kWhite, kRed}) {
    for (int source : {1000, 37}) {
      SCOPED_TRACE(std::to_string(source) + " px disc of " + std::to_string(shape.r));
      auto got = Rendered(DiscPng(source, source, shape), Job{.size = 64});
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(EdgeFault(*got, shape), "");
    }
  }
}

TEST_F(Conformance, NonSquareSourcesAreCentredInsideTheSquare) {
  // A 1600 x 896 logo: 64 x 36 of it, with 14 transparent rows above and below.
  auto got = Rendered(SolidPng(1600, 896, kRed), Job{.size = 64, .output = Output::kWebp});
  ASSERT_TRUE(got.has_value()) << got.error();
  auto opaque_row = [&](int y) { return At(*got, 32, y).a == 255; };
  int top = 0, bottom = 0;
  while (top < 64 && !opaque_row(top)) ++top;
  while (bottom < 64 && !opaque_row(63 - bottom)) ++bottom;
  EXPECT_EQ(top, 14);
  EXPECT_EQ(bottom, 14);
  EXPECT_EQ(At(*got, 0, 32), kRed) << "full width";
  EXPECT_EQ(At(*got, 63, 32), kRed);
  EXPECT_EQ(At(*got, 32, 0).a, 0);

  // And a tall one, left and right.
  got = Rendered(SolidSvg(50, 200, kBlue), Job{.size = 64, .kind = SourceKind::kSvg});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(At(*got, 0, 32).a, 0);
  EXPECT_EQ(At(*got, 63, 32).a, 0);
  EXPECT_EQ(At(*got, 32, 0), kBlue);
  EXPECT_EQ(At(*got, 32, 32), kBlue);
}

TEST_F(Conformance, SvgIsDrawnAtPNotScaledFromASmallRaster) {
  // A 16-unit document with a one-unit stripe: drawn at 256 the stripe is 16 pixels of solid
  // colour with sharp sides; a 16 px raster scaled up would smear it.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
      "<rect width=\"16\" height=\"16\" fill=\"#ffffff\"/><rect x=\"8\" width=\"1\" height=\"16\" "
      "fill=\"#000000\"/></svg>";
  auto got = Rendered(svg, Job{.size = 256, .kind = SourceKind::kSvg});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(At(*got, 127, 100), kWhite);
  EXPECT_EQ(At(*got, 128, 100), kBlack);
  EXPECT_EQ(At(*got, 143, 100), kBlack);
  EXPECT_EQ(At(*got, 144, 100), kWhite);
}

TEST_F(Conformance, ThemePlateOnlyUnderIconsThatWouldVanish) {
  const int p = 64;
  auto plain = Rendered(GlyphSvg(kBlack), Job{.size = p, .kind = SourceKind::kSvg});
  auto dark =
      Rendered(GlyphSvg(kBlack), Job{.size = p, .theme = Theme::kDark, .kind = SourceKind::kSvg});
  auto light =
      Rendered(GlyphSvg(kBlack), Job{.size = p, .theme = Theme::kLight, .kind = SourceKind::kSvg});
  ASSERT_TRUE(plain && dark && light);
  // Without a plate the corners of the glyph's box are transparent; on the dark page's plate
  // the middle of each side is the light plate colour and the glyph stays black in the centre.
  EXPECT_EQ(At(*plain, 4, p / 2 - 12).a, 0);
  EXPECT_EQ(At(*dark, p / 2, 1), (Colour{0xF2, 0xF2, 0xF2, 255}));
  EXPECT_EQ(At(*dark, 1, p / 2), (Colour{0xF2, 0xF2, 0xF2, 255}));
  EXPECT_EQ(At(*dark, 0, 0).a, 0) << "rounded corner";
  EXPECT_EQ(At(*dark, p / 2, p / 2), kBlack);
  EXPECT_EQ(light->rgba, plain->rgba) << "a black glyph stands out on a light page";

  auto white_on_light =
      Rendered(GlyphSvg(kWhite), Job{.size = p, .theme = Theme::kLight, .kind = SourceKind::kSvg});
  ASSERT_TRUE(white_on_light.has_value());
  EXPECT_EQ(At(*white_on_light, p / 2, 1), (Colour{0x33, 0x33, 0x33, 255}));

  const std::string colourful = HalvesPng(64, 64, kRed, kBlue);
  auto bare = Rendered(colourful, Job{.size = p});
  auto themed = Rendered(colourful, Job{.size = p, .theme = Theme::kDark});
  ASSERT_TRUE(bare && themed);
  EXPECT_EQ(themed->rgba, bare->rgba);
}

TEST_F(Conformance, SourcesItDoesNotReadAreRefusedWithAClearError) {
  struct {
    const char* name;
    std::string bytes;
    SourceKind kind;
  } cases[] = {
      {"PDF", "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
       SourceKind::kRaster},
      {"PPM", "P6\n4 4\n255\n" + std::string(48, '\x7f'), SourceKind::kRaster},
      {"matrix", "2 2\n1 2\n3 4\n", SourceKind::kRaster},
      {"PDF said to be SVG", "%PDF-1.4\n%%EOF\n", SourceKind::kSvg},
      {"HTML", "<!doctype html><html><body>not found</body></html>", SourceKind::kRaster},
      {"truncated PNG", SolidPng(64, 64, kRed).substr(0, 40), SourceKind::kRaster},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = RenderOnce(*pool_, c.bytes, Job{.size = 32, .kind = c.kind});
    ASSERT_FALSE(got.has_value());
    EXPECT_FALSE(got.error().Is(kHelperFault)) << got.error().message();
    EXPECT_TRUE(got.error().message().starts_with("render: ")) << got.error().message();
  }
}

// An SVG's embedded images reach only the PNG and JPEG decoders libvips uses anyway: a data:
// URL in any other format (here XPM, a text format with a decoder of its own) draws nothing,
// while an embedded PNG or JPEG is drawn.
TEST_F(Conformance, SvgEmbedsOnlyPngAndJpeg) {
  const std::string xpm =
      "/* XPM */\nstatic char *x[] = {\"2 2 1 1\", \"a c #C81E28\", \"aa\", \"aa\"};\n";
  struct {
    const char* name;
    std::string type;
    std::string bytes;
    bool drawn;
  } cases[] = {
      {"PNG", "image/png", SolidPng(8, 8, kRed), true},
      {"JPEG", "image/jpeg", SolidJpeg(8, 8, kRed), true},
      {"XPM", "image/x-xpixmap", xpm, false},
      {"XPM said to be PNG", "image/png", xpm, false},
      {"an SVG in the SVG", "image/svg+xml", SolidSvg(8, 8, kRed), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><image width=\"8\" "
        "height=\"8\" href=\"data:" +
        c.type + ";base64," + platform::json::Base64(c.bytes) + "\"/></svg>";
    auto got = Rendered(svg, Job{.size = 16, .kind = SourceKind::kSvg});
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(At(*got, 8, 8).a, c.drawn ? 255 : 0);
  }
}

}  // namespace
}  // namespace render
