#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/image/codecs.h"
#include "support/image_builder.h"

namespace platform::image {
namespace {

using namespace std::string_literals;

// Repeats the bytes of one pixel without row padding, so the length of pixel must equal the
// component count given to the encoder. A 9 x 17 RGB image becomes 459 bytes.
std::string Solid(int width, int height, std::string_view pixel) {
  std::string out;
  for (int i = 0; i < width * height; ++i) out += pixel;
  return out;
}

// A marker segment: FF, code, and a length that counts itself.
std::string Segment(char code, std::string_view body) {
  // The two length bytes count themselves but not the marker, and go out high byte first: the body
  // "hi" gives 00 04. The 16-bit field limits a body to 65533 bytes.
  const auto len = static_cast<std::uint16_t>(body.size() + 2);
  return "\xFF"s + code + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) +
         std::string(body);
}

// A frame header body: precision, height, width, then one (id, sampling, table) per component.
std::string Sof(int precision, int height, int width, int components, char sampling = '\x11') {
  // Height comes before width, both big-endian. Sof(8, 48, 300, 3) starts 08 00 30 01 2C 03, and
  // three components of 3 bytes bring it to 15 bytes.
  std::string body{static_cast<char>(precision),     static_cast<char>(height >> 8),
                   static_cast<char>(height & 0xFF), static_cast<char>(width >> 8),
                   static_cast<char>(width & 0xFF),  static_cast<char>(components)};
  // Component ids count from 1. The sampling byte holds the horizontal factor in its high half and
  // the vertical one in its low half, so '\x51' asks for 5, above the format's maximum of 4.
  for (int c = 0; c < components; ++c) body += {static_cast<char>(c + 1), sampling, '\0'};
  return body;
}

TEST(JpegHeader, WalksMarkersToTheFrameHeader) {
  const std::string soi = "\xFF\xD8";
  // The s suffix keeps the zero bytes; a plain literal would end at the first one when made into a
  // string. The body is 14 bytes, so the segment's length field says 16.
  const std::string app0 = Segment('\xE0', "JFIF\0\1\1\0\0\1\0\1\0\0"s);
  struct {
    const char* name;
    std::string data;
    std::optional<Dimensions> want;
  } cases[] = {
      {"baseline after APP0 and a comment",
       soi + app0 + Segment('\xFE', "hi") + Segment('\xC0', Sof(8, 48, 300, 3)),
       Dimensions{300, 48}},
      {"fill bytes and stray data before a marker",
       soi + "\xFF\xFF\xFF"s + Segment('\xC2', Sof(8, 2, 3, 1)), Dimensions{3, 2}},
      {"stray bytes and a stuffed FF 00", soi + "ab\xFF\x00"s + Segment('\xC1', Sof(8, 5, 7, 4)),
       Dimensions{7, 5}},
      {"arithmetic progressive", soi + Segment('\xCA', Sof(8, 1, 1, 3)), Dimensions{1, 1}},
      {"restart and TEM markers carry no length",
       soi + "\xFF\xD3\xFF\x01"s + Segment('\xC9', Sof(8, 1, 2, 1)), Dimensions{2, 1}},
      {"no SOI", "\xFF\xD9"s + Segment('\xC0', Sof(8, 1, 1, 3)), std::nullopt},
      {"EOI first", soi + "\xFF\xD9"s, std::nullopt},
      {"SOS before SOF", soi + Segment('\xDA', "\1\1\0\0\x3F\0"s), std::nullopt},
      {"second SOI", soi + soi + Segment('\xC0', Sof(8, 1, 1, 3)), std::nullopt},
      {"lossless", soi + Segment('\xC3', Sof(8, 1, 1, 3)), std::nullopt},
      {"hierarchical", soi + Segment('\xC5', Sof(8, 1, 1, 3)), std::nullopt},
      {"12-bit precision", soi + Segment('\xC1', Sof(12, 1, 1, 3)), std::nullopt},
      {"height 0 (DNL)", soi + Segment('\xC0', Sof(8, 0, 1, 3)), std::nullopt},
      {"two components", soi + Segment('\xC0', Sof(8, 1, 1, 2)), std::nullopt},
      {"bad sampling factor", soi + Segment('\xC0', Sof(8, 1, 1, 3, '\x51')), std::nullopt},
      {"width over 65500", soi + Segment('\xC0', Sof(8, 1, 65501, 3)), std::nullopt},
      {"SOF length disagrees", soi + Segment('\xC0', Sof(8, 1, 1, 3) + "x"), std::nullopt},
      {"marker length under 2", soi + "\xFF\xE1\x00\x01"s + Segment('\xC0', Sof(8, 1, 1, 3)),
       std::nullopt},
  };
  // The accepted cases end at the frame header and have no scan, so they are checked through the
  // header reader alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeJpegConfig(c.data);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "" : got.error().message());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    } else {
      // More bytes could not repair these files, so EndOfData would mislead a caller that waits
      // for more. The full decoder has to refuse them as well, or the two readers would disagree.
      EXPECT_NE(got.error().message(), EndOfData().message());
      EXPECT_FALSE(DecodeJpeg(c.data).has_value());
    }
  }
}

TEST(JpegHeader, ShortDataIsEndOfData) {
  const std::string data = "\xFF\xD8"s + Segment('\xE0', "JFIF") + Segment('\xC0', Sof(8, 1, 1, 3));
  // The file is 29 bytes: 2 for SOI, 8 for APP0 and 19 for the frame header. Lengths 0 to 28
  // include cuts exactly between segments, where what is present is valid but the size is still
  // unknown.
  for (std::size_t n = 0; n < data.size(); ++n) {
    auto got = DecodeJpegConfig(std::string_view(data).substr(0, n));
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_EQ(got.error().message(), EndOfData().message()) << n;
  }
}

// JPEG is lossy: a flat colour at quality 100 comes back within a step or two.
void ExpectNear(const Image& img, Rgba want) {
  for (const Rgba& got : test_support::Pixels(img)) {
    EXPECT_LE(std::abs(got.r - want.r), 2) << int(got.r);
    EXPECT_LE(std::abs(got.g - want.g), 2) << int(got.g);
    EXPECT_LE(std::abs(got.b - want.b), 2) << int(got.b);
    EXPECT_EQ(got.a, 255);
  }
}

TEST(JpegDecode, ColourGreyProgressiveAndCmyk) {
  struct {
    const char* name;
    int components;
    std::string pixel;
    bool progressive;
    Rgba want;
  } cases[] = {
      {"rgb", 3, "\xEF\xC2\x5D", false, {0xEF, 0xC2, 0x5D, 255}},
      {"grey", 1, "\x80", false, {128, 128, 128, 255}},
      {"progressive", 3, "\x20\x40\xF0", true, {0x20, 0x40, 0xF0, 255}},
      // With an Adobe marker CMYK is stored inverted (255 = no ink): no cyan ink and full
      // magenta and yellow, no black, is red.
      {"cmyk", 4, "\xFF\x00\x00\xFF"s, false, {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data =
        test_support::Jpeg(9, 17, c.components, Solid(9, 17, c.pixel), 100, c.progressive);
    ASSERT_EQ(*DecodeJpegConfig(data), (Dimensions{9, 17}));
    auto img = DecodeJpeg(data);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(img->bounds(), (Rect{0, 0, 9, 17}));
    ExpectNear(*img, c.want);
  }
}

// libjpeg would fill a truncated image with grey and merely warn; we call it a failure.
TEST(JpegDecode, TruncatedScanDataFails) {
  std::string data = test_support::Jpeg(64, 64, 3, Solid(64, 64, "\x10\x80\xF0"), 90);
  ASSERT_TRUE(DecodeJpeg(data).has_value());
  std::string cut = data.substr(0, data.size() - 40);
  ASSERT_TRUE(DecodeJpegConfig(cut).has_value());
  auto got = DecodeJpeg(cut);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), EndOfData().message());
}

TEST(JpegDecode, RefusesImagesOverThePixelLimit) {
  // 65500 is the longest side the header reader takes, as the 65501 case above shows, so the pixel
  // count is what gets refused. There are no tables or scan either: the size check has to come
  // before the decoder misses them.
  std::string data = "\xFF\xD8"s + Segment('\xC0', Sof(8, 65500, 65500, 3)) + "\xFF\xD9"s;
  ASSERT_EQ(*DecodeJpegConfig(data), (Dimensions{65500, 65500}));
  auto got = DecodeJpeg(data);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "jpeg: image too large");
}

}  // namespace
}  // namespace platform::image
