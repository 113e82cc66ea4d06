#include "tessaron/select/select.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ico/ico.h"
#include "support/encoders.h"
#include "support/image_builder.h"

namespace tessaron {
namespace {

using platform::image::Rgba;

// The dimensions and byte count are taken as given and ImageData stays unset, which is enough for
// a choice by size.
Icon Sized(std::string url, std::int64_t width, std::int64_t height, std::int64_t bytes = 100,
           std::string format = "png") {
  Icon icon;
  icon.URL = std::move(url);
  icon.Width = width;
  icon.Height = height;
  icon.Bytes = bytes;
  icon.Format = std::move(format);
  return icon;
}

// The edge doubles as the URL, so an expected "120" names the icon of 120 x 120.
Icon Square(std::int64_t edge) { return Sized(std::to_string(edge), edge, edge); }

TEST(IconInSizeRange, PicksTheBestFit) {
  // Minimum, perfect size and maximum, in that order. With icons of 250 and 150 the first is over
  // the maximum and 150 is the smallest from 120 up; with 100, 64 and 16 nothing reaches 120, so
  // the largest from 80 up is taken.
  const SizeRange range{80, 120, 200};
  // Minimum and perfect size coincide, which leaves no room below the perfect size: 119 gives no
  // icon.
  const SizeRange single{120, 120, 500};  // as parsed from "120" with maximum 500
  // An icon has to lie on one side of the perfect size with both dimensions. The 200 x 100 icon is
  // within 80 to 200 both ways, yet is too low for the pass from 120 up and too wide for the pass
  // below. Among SVGs the list order decides, not the byte count: a.svg with 10 bytes wins over
  // b.svg with 5.
  struct {
    std::string_view name;
    std::vector<Icon> icons;  // largest first, as discovery stores them
    SizeRange range;
    std::optional<std::string> want;  // URL
  } cases[] = {
      {"perfect size", {Square(180), Square(120), Square(32), Square(16)}, range, "120"},
      {"smallest above perfect", {Square(250), Square(150)}, range, "150"},
      {"largest below perfect", {Square(100), Square(64), Square(16)}, range, "100"},
      {"all below min", {Square(76), Square(57), Square(16)}, range, std::nullopt},
      {"all above max", {Square(512), Square(201)}, range, std::nullopt},
      {"bounds included: max", {Square(200), Square(16)}, range, "200"},
      {"bounds included: min", {Square(80), Square(16)}, range, "80"},
      {"both dimensions must fit", {Sized("wide", 200, 100)}, range, std::nullopt},
      {"tall icon neither", {Sized("tall", 100, 201), Square(16)}, range, std::nullopt},
      {"single number prefers exact",
       {Square(300), Square(121), Square(120), Square(100)},
       single,
       "120"},
      {"single number then the next larger",
       {Square(500), Square(300), Square(121), Square(100)},
       single,
       "121"},
      {"single number never smaller", {Square(119), Square(100)}, single, std::nullopt},
      {"single number up to max", {Square(501), Square(500)}, single, "500"},
      {"svg whatever the range",
       {Square(120), Sized("a.svg", 9999, 9999, 10, "svg"), Sized("b.svg", 9999, 9999, 5, "svg")},
       SizeRange{1, 1, 1},
       "a.svg"},
      // Equal sizes: fewer bytes first, then URL ascending, in both passes.
      {"above perfect: fewer bytes, then URL",
       {Sized("b", 150, 150, 900), Sized("d", 150, 150, 500), Sized("c", 150, 150, 500)},
       range,
       "c"},
      {"below perfect: fewer bytes, then URL",
       {Sized("b", 100, 100, 900), Sized("d", 100, 100, 500), Sized("c", 100, 100, 500)},
       range,
       "c"},
      {"no icons", {}, range, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Icon> got = IconInSizeRange(c.icons, c.range);
    // Both sides must agree on whether there is an icon before got->URL is read below; an
    // unexpected icon is named in the message.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? got->URL : "");
    if (c.want) {
      EXPECT_EQ(got->URL, *c.want);
    }
  }
}

TEST(ReadySources, SvgThenLeastScalingDownThenLeastScalingUp) {
  const SizeRange p64{32, 64, 128};
  const SizeRange exact{64, 64, 500};  // "64": no smaller source counts
  struct {
    std::string_view name;
    std::vector<Icon> icons;
    SizeRange range;
    std::vector<std::string> want;  // URLs, best first
  } cases[] = {
      {"SVGs first in list order, then rasters",
       {Square(64), Sized("a.svg", 9999, 9999, 10, "svg"), Sized("b.svg", 9999, 9999, 5, "svg")},
       p64,
       {"a.svg", "b.svg", "64"}},
      // The range's maximum bounds nothing here: a source far larger than P scales down well.
      {"large enough: smallest first, of any size",
       {Square(1024), Square(180), Square(64), Square(32), Square(16)},
       p64,
       {"64", "180", "1024", "32"}},
      {"too small: largest first, down to the minimum",
       {Square(16), Square(48), Square(31), Square(32)},
       p64,
       {"48", "32"}},
      {"a logo by its shorter side", {Sized("logo", 1600, 896), Square(900)}, p64, {"logo", "900"}},
      {"shorter side below P counts as too small",
       {Sized("banner", 600, 40), Square(48)},
       p64,
       {"48", "banner"}},
      {"equal shorter sides: sortIcons' order",
       {Sized("b", 100, 100, 900), Sized("d", 100, 100, 500), Sized("c", 100, 100, 500),
        Sized("wide", 300, 100, 50)},
       p64,
       {"c", "d", "b", "wide"}},
      {"a single size has no smaller band", {Square(48), Square(200)}, exact, {"200"}},
      {"nothing within the range", {Square(16), Square(31)}, p64, {}},
      {"no icons", {}, p64, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const Icon*> refs;
    for (const Icon& icon : c.icons) refs.push_back(&icon);
    std::vector<std::string> got;
    for (const Icon* icon : readySources(refs, c.range)) got.push_back(icon->URL);
    EXPECT_EQ(got, c.want);
  }
}

// A solid `w` x `h` image file of colour (r, g, b) in `format`.
std::string Solid(std::string_view format, int w, int h, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b) {
  if (format == "png") {
    test_support::PngLayout png;
    png.width = w;
    png.height = h;
    png.color_type = 2;
    std::string row;
    for (int x = 0; x < w; ++x)
      row += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    png.rows.assign(h, row);
    return test_support::Png(png);
  }
  if (format == "gif") {
    test_support::GifLayout gif;
    gif.screen_width = gif.width = w;
    gif.screen_height = gif.height = h;
    gif.global_palette = {{r, g, b}, {0, 0, 0}};
    gif.pixels.assign(w * h, 0);
    return test_support::Gif(gif);
  }
  if (format == "jpg") {
    std::string samples;
    for (int i = 0; i < w * h; ++i)
      samples += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    return test_support::Jpeg(w, h, 3, samples);
  }
  if (format == "bmp") {
    test_support::BmpLayout bmp;
    bmp.width = w;
    bmp.height = h;
    std::string row;
    for (int x = 0; x < w; ++x)
      row += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    bmp.rows.assign(h, row);
    return test_support::Bmp(bmp);
  }
  // "ico": one entry holding a PNG.
  const std::string png = Solid("png", w, h, r, g, b);
  return test_support::Le16(0) + test_support::Le16(1) + test_support::Le16(1) +
         std::string{static_cast<char>(w), static_cast<char>(h), 0, 0} + test_support::Le16(1) +
         test_support::Le16(32) + test_support::Le32(png.size()) + test_support::Le32(22) + png;
}

Icon WithBytes(std::string url, std::string format, std::string bytes) {
  // The byte count is read here, before the next statement moves the string away. The recorded
  // size is 16 x 16 whatever the bytes hold, so an oversized image shows only in its own header.
  Icon icon =
      Sized(std::move(url), 16, 16, static_cast<std::int64_t>(bytes.size()), std::move(format));
  icon.ImageData = std::make_shared<const std::string>(std::move(bytes));
  return icon;
}

class MainColorForIconsTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before each test of the fixture, so the registration runs several times
  // in one process and has to stand repetition.
  void SetUp() override { ico::Register(); }
};

TEST_F(MainColorForIconsTest, ColourOfTheFirstSuitableIcon) {
  const Icon png = WithBytes("png", "png", Solid("png", 16, 16, 0xEF, 0xC2, 0x5D));
  const Icon gif = WithBytes("gif", "gif", Solid("gif", 16, 16, 0, 200, 0));
  const Icon ico = WithBytes("ico", "ico", Solid("ico", 16, 16, 0, 0, 200));
  const Icon bmp = WithBytes("bmp", "bmp", Solid("bmp", 16, 16, 200, 0, 200));
  const Icon svg = WithBytes("svg", "svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
  const Icon broken = WithBytes("broken", "png", "\x89PNG\r\n\x1a\n not really");
  // A well-formed black PNG of 4097 x 4097 one-bit pixels, a few kilobytes of file: just over
  // the decoders' pixel bound, so it is refused before anything is allocated for its pixels.
  test_support::PngLayout huge;
  huge.width = huge.height = 4097;
  huge.depth = 1;
  huge.color_type = 0;
  huge.rows.assign(4097, std::string(513, '\0'));
  const Icon bomb = WithBytes("bomb", "png", test_support::Png(huge));
  const Rgba gold{0xEF, 0xC2, 0x5D, 0};
  const Rgba green{0, 200, 0, 0};
  const Rgba blue{0, 0, 200, 0};
  struct {
    std::string_view name;
    std::vector<Icon> icons;
    std::optional<Rgba> want;
  } cases[] = {
      {"no icons", {}, std::nullopt},
      {"svg skipped, png before ico", {svg, png, ico}, gold},
      {"ico after the web formats", {ico, gif}, green},
      {"ico when there is nothing else", {ico, bmp}, blue},
      {"bmp and svg never count", {bmp, svg}, std::nullopt},
      {"first of gif, jpg and png in list order", {gif, png}, green},
      {"undecodable choice is not replaced", {broken, gif}, std::nullopt},
      {"image over the pixel bound gives no colour", {bomb, gif, ico}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Rgba> got = MainColorForIcons(c.icons);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

// WebP and AVIF are opt-in formats: their colour counts, as a PNG's would, only when the
// caller names them; otherwise the site's colour stays the one its other icons give.
TEST_F(MainColorForIconsTest, WebpAndAvifCountOnlyWhenNamed) {
  // Lossless files in one colour, so the colour comes back exactly.
  const std::string solid_png = test_support::TwoColourPng(16, 16, 16, 0x2060C0FF, 0x2060C0FF);
  auto webp = test_support::RunEncoder("cwebp", {"-quiet", "-lossless", "in.png", "-o", "out"},
                                       {{"in.png", solid_png}});
  ASSERT_TRUE(webp.has_value()) << webp.error();
  auto avif = test_support::RunEncoder("avifenc", {"-s", "10", "-l", "in.png", "out"},
                                       {{"in.png", solid_png}});
  ASSERT_TRUE(avif.has_value()) << avif.error();
  const Icon webp_icon = WithBytes("webp", "webp", *webp);
  const Icon avif_icon = WithBytes("avif", "avif", *avif);
  const Icon png = WithBytes("png", "png", Solid("png", 16, 16, 0xEF, 0xC2, 0x5D));
  const Icon ico = WithBytes("ico", "ico", Solid("ico", 16, 16, 0, 0, 200));
  const Rgba own{0x20, 0x60, 0xC0, 0};
  const Rgba gold{0xEF, 0xC2, 0x5D, 0};
  const Rgba blue{0, 0, 200, 0};
  using Formats = std::vector<std::string>;
  struct {
    std::string_view name;
    std::vector<Icon> icons;
    Formats optedIn;
    std::optional<Rgba> want;
  } cases[] = {
      {"webp not named: the png after it", {webp_icon, png}, {}, gold},
      {"webp named", {webp_icon, png}, {"png", "webp"}, own},
      {"avif named, before an ico", {ico, avif_icon}, {"avif"}, own},
      {"avif not named: the ico", {ico, avif_icon}, {"webp"}, blue},
      {"names compare exactly", {webp_icon, avif_icon}, {"WEBP", " avif"}, std::nullopt},
      {"list order decides among the first group", {png, webp_icon}, {"webp"}, gold},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Rgba> got = MainColorForIcons(c.icons, c.optedIn);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST_F(MainColorForIconsTest, JpegCounts) {
  // Lossy: the colour comes back close to blue, not exact; the PNG after it is not used.
  const Icon jpg = WithBytes("jpg", "jpg", Solid("jpg", 16, 16, 0, 0, 255));
  // Red is as far from blue as the limits below need: had this icon been used, red would be near
  // 255 and blue near 0, and both checks would fail.
  const Icon png = WithBytes("png", "png", Solid("png", 16, 16, 255, 0, 0));
  const std::optional<Rgba> got = MainColorForIcons({jpg, png});
  ASSERT_TRUE(got.has_value());
  EXPECT_LT(got->r, 40);
  EXPECT_LT(got->g, 40);
  EXPECT_GT(got->b, 215);
  EXPECT_EQ(got->a, 0);
}

}  // namespace
}  // namespace tessaron
