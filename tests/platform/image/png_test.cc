#include <gtest/gtest.h>

#include "platform/image/codecs.h"
#include "support/image_builder.h"

namespace platform::image {
namespace {

using test_support::Be32;
using test_support::Png;
using test_support::PngChunk;
using test_support::PngHeaderOnly;
using test_support::PngLayout;

TEST(PngHeader, ReadsIhdrAndRefusesWhatLibpngRefuses) {
  std::string bad_crc = PngHeaderOnly(16, 32);
  // The header ends with the checksum of IHDR, so flipping one bit there leaves the size and
  // format fields valid and only the checksum wrong.
  bad_crc[bad_crc.size() - 1] ^= 1;
  // The signature is 8 bytes long. Dropping it from the second part leaves one signature, then
  // gAMA, then an otherwise good IHDR in second place.
  std::string not_first = std::string("\x89PNG\r\n\x1a\n") + PngChunk("gAMA", Be32(45455)) +
                          PngHeaderOnly(16, 32).substr(8);
  struct {
    const char* name;
    std::string data;
    bool ok;
  } cases[] = {
      {"rgba", PngHeaderOnly(16, 32), true},
      {"palette 1 bit", PngHeaderOnly(3, 5, 1, 3), true},
      {"grey 16 bit interlaced", PngHeaderOnly(7, 1, 16, 0, 1), true},
      {"largest width", PngHeaderOnly(0x7FFFFFFF, 1), true},
      {"bad signature", "\x89PNG\r\n\x1a\x0b" + PngHeaderOnly(16, 32).substr(8), false},
      {"bad crc", bad_crc, false},
      {"ihdr not first", not_first, false},
      {"zero width", PngHeaderOnly(0, 1), false},
      {"zero height", PngHeaderOnly(1, 0), false},
      {"width over 2^31-1", PngHeaderOnly(0x80000000u, 1), false},
      {"rgb 4 bit", PngHeaderOnly(1, 1, 4, 2), false},
      {"palette 16 bit", PngHeaderOnly(1, 1, 16, 3), false},
      {"grey 3 bit", PngHeaderOnly(1, 1, 3, 0), false},
      {"colour type 5", PngHeaderOnly(1, 1, 8, 5), false},
      {"interlace 2", PngHeaderOnly(1, 1, 8, 6, 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodePngConfig(c.data);
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().message());
    // Accepted headers have no image data, so decoding them would fail for an unrelated reason.
    // The refused ones must fail in the decoder too.
    if (!c.ok) {
      EXPECT_FALSE(DecodePng(c.data).has_value());
    }
  }
  EXPECT_EQ(*DecodePngConfig(PngHeaderOnly(16, 32)), (Dimensions{16, 32}));
  // The largest width PNG allows is also the largest 32-bit signed value, so it must come through
  // without turning negative.
  EXPECT_EQ(*DecodePngConfig(PngHeaderOnly(0x7FFFFFFF, 1)), (Dimensions{0x7FFFFFFF, 1}));
}

TEST(PngHeader, ShortDataIsEndOfData) {
  std::string full = PngHeaderOnly(16, 32);
  // The cuts are an empty input, one inside the signature, one right after it, and one that lacks
  // just the last checksum byte. In the last case width and height are already present, but they
  // are not reported before the checksum can be verified.
  for (std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{8}, full.size() - 1}) {
    auto got = DecodePngConfig(std::string_view(full).substr(0, n));
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_EQ(got.error().message(), EndOfData().message()) << n;
  }
}

TEST(PngDecode, EveryColourTypeEndsInPremultipliedRgba) {
  constexpr Rgba kClear{0, 0, 0, 0};
  struct {
    const char* name;
    PngLayout layout;
    std::vector<Rgba> want;
  } cases[] = {
      {"rgba 8",
       {.width = 2, .rows = {std::string("\xFF\x00\x00\xFF\xFF\xFF\xFF\x80", 8)}},
       {{255, 0, 0, 255}, {128, 128, 128, 128}}},
      {"rgb 8", {.color_type = 2, .rows = {"\xEF\xC2\x5D"}}, {{0xEF, 0xC2, 0x5D, 255}}},
      {"grey 1 bit, leftmost pixel in the high bit",
       {.width = 4, .depth = 1, .color_type = 0, .rows = {"\xA0"}},
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
      {"palette 2 bit with tRNS",
       {.width = 3,
        .depth = 2,
        .color_type = 3,
        .plte = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9),
        .trns = std::string("\xFF\x00\x80", 3),
        .rows = {"\x18"}},  // indices 0, 1, 2
       {{255, 0, 0, 255}, kClear, {0, 0, 128, 128}}},
      {"grey 8 with tRNS",
       {.width = 2, .color_type = 0, .trns = std::string("\x00\x07", 2), .rows = {"\x07\x08"}},
       {kClear, {8, 8, 8, 255}}},
      {"grey and alpha 16",
       {.depth = 16, .color_type = 4, .rows = {std::string("\xFF\xFF\x80\x00", 4)}},
       {{128, 128, 128, 128}}},
      // Rounding 16-bit samples to 8 bits before premultiplying would give 0x81 for red.
      {"rgba 16 keeps precision",
       {.depth = 16, .rows = {std::string("\x80\xFF\x00\x00\xFF\xFF\xFF\xFF", 8)}},
       {{0x80, 0, 0xFF, 0xFF}}},
      {"rgb 16 with tRNS",
       {.width = 2,
        .depth = 16,
        .color_type = 2,
        .trns = std::string("\x00\x01\x00\x02\x00\x03", 6),
        .rows = {std::string("\x00\x01\x00\x02\x00\x03\xFF\xFF\x00\x00\x00\x00", 12)}},
       {kClear, {255, 0, 0, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = DecodePng(Png(c.layout));
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(img->bounds(), (Rect{0, 0, static_cast<int>(c.layout.width), 1}));
    EXPECT_EQ(test_support::Pixels(*img), c.want);
  }
}

// The interlaced path keeps all rows across seven passes; each pixel must land where the
// non-interlaced path puts it.
TEST(PngDecode, InterlacedMatchesProgressive) {
  PngLayout layout{.width = 11, .height = 9};
  std::vector<Rgba> want;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < layout.width; ++x) {
      auto r = static_cast<std::uint8_t>(x * 20), g = static_cast<std::uint8_t>(y * 25);
      row += {static_cast<char>(r), static_cast<char>(g), '\x40', '\xFF'};
      want.push_back(Rgba{r, g, 0x40, 0xFF});
    }
    layout.rows.push_back(row);
  }
  auto plain = DecodePng(Png(layout));
  layout.interlaced = true;
  auto interlaced = DecodePng(Png(layout));
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  ASSERT_TRUE(interlaced.has_value()) << interlaced.error().message();
  EXPECT_EQ(test_support::Pixels(*plain), want);
  EXPECT_EQ(test_support::Pixels(*interlaced), want);
}

TEST(PngDecode, FailsOnBrokenImageData) {
  // A row is 16 bytes: 4 pixels of 4 bytes. This file must decode first, so that the failures
  // below come from the damage.
  PngLayout layout{
      .width = 4, .height = 4, .rows = std::vector<std::string>(4, std::string(16, 'x'))};
  std::string good = Png(layout);
  ASSERT_TRUE(DecodePng(good).has_value());

  // Colour type 3 needs a palette, and this layout gives none. The one zero byte is a single pixel
  // with index 0.
  std::string missing_palette =
      Png(PngLayout{.depth = 8, .color_type = 3, .rows = {std::string(1, 0)}});
  // find returns the start of the chunk type, so adding 10 keeps its 4 letters and 6 bytes of
  // compressed data.
  std::string idat_cut = good.substr(0, good.find("IDAT") + 10);
  // The header promises four rows and the data holds one, so the chunks are well formed but the
  // pixels run out.
  std::string short_rows = Png(PngLayout{.width = 4, .height = 4, .rows = {std::string(16, 'x')}});
  for (const auto& [name, data] : {std::pair{"missing palette", missing_palette},
                                   {"cut inside IDAT", idat_cut},
                                   {"too few rows", short_rows}}) {
    SCOPED_TRACE(name);
    auto got = DecodePng(data);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with("png: ")) << got.error().message();
  }
}

// A few dozen bytes claiming a huge image must be refused before any pixel memory exists.
TEST(PngDecode, RefusesImagesOverThePixelLimit) {
  // The products test different edges. 100000 x 100000 is 10^10 and does not fit 32 bits, 4097 x
  // 4096 is one column over the accepted 4096 x 4096, and 0x7FFFFFFF x 2 would become -2 in signed
  // 32-bit arithmetic.
  for (auto [w, h] : {std::pair{100000u, 100000u}, {4097u, 4096u}, {0x7FFFFFFFu, 2u}}) {
    // IDAT is empty, so a decoder that got as far as the pixels would report another error than
    // the size.
    std::string data = PngHeaderOnly(w, h) + PngChunk("IDAT", "") + PngChunk("IEND", "");
    ASSERT_TRUE(DecodePngConfig(data).has_value());
    auto got = DecodePng(data);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "png: image too large");
  }
}

}  // namespace
}  // namespace platform::image
