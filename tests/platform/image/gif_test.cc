#include <gtest/gtest.h>

#include "platform/image/codecs.h"
#include "support/image_builder.h"

namespace platform::image {
namespace {

using test_support::Gif;
using test_support::GifLayout;
using test_support::Rgb;

// Palette order matters: pixel indices 0 to 3 mean red, green, blue and white in the tests below.
// Its 4 entries of 3 bytes make the 12-byte colour table that the cut lengths count on.
const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0};

TEST(GifHeader, ReadsTheLogicalScreen) {
  GifLayout layout{.screen_width = 300, .screen_height = 2, .global_palette = kFour};
  EXPECT_EQ(*DecodeGifConfig(Gif(layout)), (Dimensions{300, 2}));
  layout.version = "GIF87a";
  EXPECT_EQ(*DecodeGifConfig(Gif(layout)), (Dimensions{300, 2}));

  // An unknown version is a bad file and not a short one, so its error must differ from EndOfData
  // even though the rest of the layout is intact.
  layout.version = "GIF88a";
  auto bad = DecodeGifConfig(Gif(layout));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message(), EndOfData().message());

  // The screen descriptor and the global colour table (12 bytes here) must be there.
  std::string data = Gif(GifLayout{.global_palette = kFour});
  // The signature takes 6 bytes and the screen descriptor 7, so the table starts at byte 13. The
  // lengths are an empty input, a cut inside the signature, one byte short of the descriptor's end
  // and one byte short of the table's end (24).
  for (std::size_t n : {0, 5, 12, 13 + 11}) {
    auto got = DecodeGifConfig(std::string_view(data).substr(0, n));
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_EQ(got.error().message(), EndOfData().message()) << n;
  }
  // 25 bytes end exactly after the table. No image block follows, yet the size can be read.
  EXPECT_TRUE(DecodeGifConfig(std::string_view(data).substr(0, 13 + 12)).has_value());
}

TEST(GifDecode, FirstFrameWithItsPaletteAndTransparency) {
  struct {
    const char* name;
    GifLayout layout;
    Rect bounds;
    std::vector<Rgba> want;
  } cases[] = {
      {"global palette",
       {.screen_width = 2,
        .screen_height = 2,
        .global_palette = kFour,
        .width = 2,
        .height = 2,
        .pixels = {0, 1, 2, 3}},
       {0, 0, 2, 2},
       {kRed, kGreen, kBlue, kWhite}},
      {"local palette wins",
       {.global_palette = kFour, .local_palette = {{1, 2, 3}, {4, 5, 6}}, .pixels = {1}},
       {0, 0, 1, 1},
       {{4, 5, 6, 255}}},
      {"transparent index after a comment",
       {.screen_width = 2,
        .global_palette = kFour,
        .transparent = 1,
        .comment_first = true,
        .width = 2,
        .pixels = {0, 1}},
       {0, 0, 2, 1},
       {kRed, kClear}},
      // Index 6 lies past the 4-entry table: the table grows rather than the file failing.
      {"transparent index past the table",
       {.screen_width = 2,
        .global_palette = kFour,
        .transparent = 6,
        .width = 2,
        .pixels = {6, 3},
        .min_code_size = 3},
       {0, 0, 2, 1},
       {kClear, kWhite}},
      {"frame keeps its place on the screen",
       {.screen_width = 5,
        .screen_height = 4,
        .global_palette = kFour,
        .left = 3,
        .top = 1,
        .width = 2,
        .height = 3,
        .pixels = {0, 1, 2, 3, 0, 1}},
       {3, 1, 5, 4},
       {kRed, kGreen, kBlue, kWhite, kRed, kGreen}},
      {"256 colours",
       {.global_palette = std::vector<Rgb>(256, Rgb{9, 8, 7}), .pixels = {200}},
       {0, 0, 1, 1},
       {{9, 8, 7, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = DecodeGif(Gif(c.layout));
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(img->bounds(), c.bounds);
    EXPECT_EQ(test_support::Pixels(*img), c.want);
  }
}

// Interlaced rows arrive as 0, 8, 4, 2, 6, 10, 1, 3, ...; each must land on its own row.
TEST(GifDecode, InterlacedRowsLandInPlace) {
  GifLayout layout{.screen_width = 1,
                   .screen_height = 11,
                   .global_palette = kFour,
                   .height = 11,
                   .interlaced = true};
  std::vector<Rgba> want;
  for (std::uint8_t y = 0; y < 11; ++y) {
    layout.pixels.push_back(y % 4);
    want.push_back(std::vector<Rgba>{kRed, kGreen, kBlue, kWhite}[y % 4]);
  }
  auto img = DecodeGif(Gif(layout));
  ASSERT_TRUE(img.has_value()) << img.error().message();
  EXPECT_EQ(test_support::Pixels(*img), want);
}

TEST(GifDecode, RefusesBrokenFrames) {
  std::string no_image = Gif(GifLayout{.global_palette = kFour, .pixels = {0}});
  // Keeps the signature, screen descriptor and colour table (25 bytes) and ends the file at once,
  // since ';' is the GIF trailer byte.
  no_image = no_image.substr(0, 13 + 12) + ";";
  struct {
    const char* name;
    std::string data;
    std::string want;
  } cases[] = {
      {"frame past the screen",
       Gif({.screen_width = 2,
            .screen_height = 2,
            .global_palette = kFour,
            .left = 1,
            .width = 2,
            .pixels = {0, 0}}),
       "gif: frame bounds larger than image bounds"},
      {"no colour table", Gif({.pixels = {0}, .min_code_size = 2}), "gif: no color table"},
      {"pixel past a short table", Gif({.global_palette = {{1, 1, 1}, {2, 2, 2}}, .pixels = {3}}),
       "gif: invalid pixel value"},
      {"no image before the trailer", no_image, "gif: no image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeGif(c.data);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.want);
  }
  // Truncated image data fails through giflib.
  std::string good = Gif({.screen_width = 2,
                          .screen_height = 2,
                          .global_palette = kFour,
                          .width = 2,
                          .height = 2,
                          .pixels = {0, 1, 2, 3}});
  ASSERT_TRUE(DecodeGif(good).has_value());
  // The same bytes decoded whole just above, so the missing tail is what makes this fail. The
  // error text is left open here.
  EXPECT_FALSE(DecodeGif(good.substr(0, good.size() - 4)).has_value());
}

// The frame is a single pixel, so the refusal must come from the screen's 65535 x 65535 size. The
// header reader still reports that size; the limit belongs to decoding.
TEST(GifDecode, RefusesScreensOverThePixelLimit) {
  std::string data =
      Gif({.screen_width = 65535, .screen_height = 65535, .global_palette = kFour, .pixels = {0}});
  ASSERT_EQ(*DecodeGifConfig(data), (Dimensions{65535, 65535}));
  auto got = DecodeGif(data);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "gif: image too large");
}

}  // namespace
}  // namespace platform::image
