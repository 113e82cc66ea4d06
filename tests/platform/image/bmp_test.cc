#include <gtest/gtest.h>

#include "platform/image/codecs.h"
#include "support/image_builder.h"

namespace platform::image {
namespace {

using test_support::Bmp;
using test_support::BmpLayout;
using test_support::Rgb;

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};
// As a palette this makes index 0 red, 1 green, 2 blue and 3 white.
const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

TEST(BmpHeader, AcceptsExactlyTheUncompressedVariants) {
  struct {
    const char* name;
    BmpLayout layout;
    bool ok;
  } cases[] = {
      {"24 bit", {.width = 3, .height = 2}, true},
      {"32 bit", {.bits = 32}, true},
      {"1 bit, palette size implied", {.bits = 1, .palette = {{}, {}}}, true},
      {"2 bit", {.bits = 2, .palette = kFour}, true},
      {"4 bit with 16 colours",
       {.bits = 4, .colors_used = 16, .palette = std::vector<Rgb>(16)},
       true},
      {"8 bit with 3 colours", {.bits = 8, .colors_used = 3, .palette = {{}, {}, {}}}, true},
      {"108-byte header", {.info_size = 108, .bits = 32}, true},
      {"124-byte header", {.info_size = 124}, true},
      {"top-down", {.height = -5}, true},
      {"12-byte core header", {.info_size = 12}, false},
      {"64-byte header", {.info_size = 64}, false},
      {"RLE8", {.bits = 8, .compression = 1}, false},
      {"bit fields", {.bits = 32, .compression = 3}, false},
      {"16 bit", {.bits = 16}, false},
      {"0 bit", {.bits = 0}, false},
      {"1 bit with 3 colours", {.bits = 1, .colors_used = 3}, false},
      {"24 bit with a palette", {.colors_used = 1}, false},
      {"32 bit with a palette", {.bits = 32, .colors_used = 256}, false},
      {"two planes", {.planes = 2}, false},
      {"negative width", {.width = -1}, false},
      {"height -2^31", {.height = INT32_MIN}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeBmpConfig(Bmp(c.layout));
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().message());
    if (c.ok) {
      // A negative height marks rows stored top-down, and the size reported is its magnitude.
      // INT32_MIN has no positive counterpart in 32 bits; its row expects a refusal, so it does
      // not reach this negation.
      EXPECT_EQ(*got, (Dimensions{c.layout.width,
                                  c.layout.height < 0 ? -c.layout.height : c.layout.height}));
    } else {
      EXPECT_EQ(got.error().message(), "bmp: unsupported BMP image");
      EXPECT_FALSE(DecodeBmp(Bmp(c.layout)).has_value());
    }
  }
}

TEST(BmpHeader, RefusesBrokenFileHeaders) {
  std::string good = Bmp({.width = 1, .height = 1, .rows = {"abc"}});
  std::string overlap = good;
  // Byte 10 is the low byte of the little-endian offset of the pixel data. The headers take 14 +
  // 40 = 54 bytes, so 40 points into them.
  overlap[10] = 40;  // pixel data inside the headers
  std::string not_bm = good;
  not_bm[1] = 'A';
  EXPECT_EQ(DecodeBmp(overlap).error().message(), "bmp: pixel data overlaps the headers");
  EXPECT_EQ(DecodeBmpConfig(not_bm).error().message(), "bmp: invalid format");
  // The cuts leave nothing, half of the two-byte signature, an info header size field short of one
  // byte, and an info header short of one byte.
  for (std::size_t n : {0, 1, 17, 14 + 39}) {
    auto got = DecodeBmpConfig(good.substr(0, n));
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_EQ(got.error().message(), EndOfData().message()) << n;
  }
}

TEST(BmpDecode, EveryDepthRowOrderAndPadding) {
  struct {
    const char* name;
    BmpLayout layout;
    std::vector<Rgba> want;  // top row first
  } cases[] = {
      // Stored bottom-up: the first stored row is the bottom one.
      {"24 bit, 2 x 2, bottom-up",
       {.width = 2,
        .height = 2,
        .rows = {std::string("\x00\x00\xFF\x00\xFF\x00", 6),
                 std::string("\xFF\x00\x00\xFF\xFF\xFF", 6)}},
       {kBlue, kWhite, kRed, kGreen}},
      {"24 bit, top-down",
       {.width = 2,
        .height = -2,
        .rows = {std::string("\x00\x00\xFF\x00\xFF\x00", 6),
                 std::string("\xFF\x00\x00\xFF\xFF\xFF", 6)}},
       {kRed, kGreen, kBlue, kWhite}},
      // The fourth byte is padding: 0 there still means opaque.
      {"32 bit",
       {.width = 2, .bits = 32, .rows = {std::string("\x5D\xC2\xEF\x00\x01\x02\x03\x80", 8)}},
       {{0xEF, 0xC2, 0x5D, 255}, {3, 2, 1, 255}}},
      {"1 bit, leftmost pixel in the high bit",
       {.width = 9,
        .bits = 1,
        .palette = {{0, 0, 0}, {255, 255, 255}},
        .rows = {std::string("\xA0\x80", 2)}},
       {kWhite, kBlack, kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite}},
      {"2 bit",
       {.width = 4, .bits = 2, .palette = kFour, .rows = {"\x1B"}},
       {kRed, kGreen, kBlue, kWhite}},
      {"4 bit",
       {.width = 3, .bits = 4, .colors_used = 4, .palette = kFour, .rows = {"\x32\x10"}},
       {kWhite, kBlue, kGreen}},
      // Index 7 is past the 4 colours given; it reads as opaque black.
      {"8 bit with a short palette",
       {.width = 3, .bits = 8, .colors_used = 4, .palette = kFour, .rows = {"\x02\x07\x03"}},
       {kBlue, kBlack, kWhite}},
      {"empty", {.width = 0, .height = 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = DecodeBmp(Bmp(c.layout));
    ASSERT_TRUE(img.has_value()) << img.error().message();
    const int h = c.layout.height < 0 ? -c.layout.height : c.layout.height;
    EXPECT_EQ(img->bounds(), (Rect{0, 0, c.layout.width, h}));
    EXPECT_EQ(test_support::Pixels(*img), c.want);
  }
}

TEST(BmpDecode, RowsMustAllBeThere) {
  // Three pixels take 9 bytes, padded to 12 because rows are aligned to four. Cutting one byte
  // below removes nothing but padding, and the file must still be refused.
  std::string data = Bmp({.width = 3, .height = 2, .rows = {"abcdefghi", "jklmnopqr"}});
  ASSERT_TRUE(DecodeBmp(data).has_value());
  // The last row's padding is part of the row.
  auto got = DecodeBmp(std::string_view(data).substr(0, data.size() - 1));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), EndOfData().message());
}

// A header claiming a huge image, without the rows, allocates nothing.
TEST(BmpDecode, RefusesImagesOverThePixelLimitOrWithoutTheirRows) {
  // 10 billion pixels are more than 32 bits can count, so a product computed in 32 bits would
  // wrap.
  std::string huge = Bmp({.width = 100000, .height = 100000, .bits = 32});
  ASSERT_EQ(*DecodeBmpConfig(huge), (Dimensions{100000, 100000}));
  EXPECT_EQ(DecodeBmp(huge).error().message(), "bmp: image too large");
  // 16,777,216 pixels pass the limit, so the refusal has to come from comparing 64 MiB of rows
  // with the data present.
  std::string large = Bmp({.width = 4096, .height = -4096, .bits = 32});
  EXPECT_EQ(DecodeBmp(large).error().message(), EndOfData().message());
}

}  // namespace
}  // namespace platform::image
