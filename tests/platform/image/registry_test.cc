#include "platform/image/registry.h"

#include <gtest/gtest.h>

#include "support/image_builder.h"

namespace platform::image {
namespace {

using namespace std::string_literals;

std::string JpegFixture() { return test_support::Jpeg(5, 3, 1, std::string(15, '\x40')); }

TEST(Registry, RecognisesTheBuiltInFormatsByTheirLeadingBytes) {
  using test_support::Rgb;
  struct {
    const char* name;
    std::string data;
    Config want;
  } cases[] = {
      {"png",
       test_support::Png(
           {.width = 3, .height = 2, .rows = {std::string(12, 'x'), std::string(12, 'y')}}),
       {"png", 3, 2}},
      {"gif89a",
       test_support::Gif({.screen_width = 4,
                          .screen_height = 2,
                          .global_palette = {{}, {}},
                          .width = 4,
                          .height = 2,
                          .pixels = std::vector<std::uint8_t>(8)}),
       {"gif", 4, 2}},
      {"gif87a",
       test_support::Gif({.version = "GIF87a",
                          .screen_width = 4,
                          .global_palette = {{}, {}},
                          .width = 4,
                          .pixels = {0, 1, 1, 0}}),
       {"gif", 4, 1}},
      {"jpeg", JpegFixture(), {"jpeg", 5, 3}},
      {"bmp", test_support::Bmp({.width = 2, .height = -1, .rows = {"abcdef"}}), {"bmp", 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeConfig(c.data);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
    auto img = Decode(c.data);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(img->bounds(), (Rect{0, 0, c.want.width, c.want.height}));
  }
}

TEST(Registry, UnknownLeadingBytes) {
  std::string bmp_reserved = test_support::Bmp({.rows = {"abc"}});
  bmp_reserved[6] = 1;
  std::string png_almost = test_support::PngHeaderOnly(1, 1);
  png_almost[7] = 0;
  struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"html", "<!DOCTYPE html><html></html>"},
      {"one byte of jpeg", "\xFF"},
      {"gif stem only", "GIF8"},
      {"png signature off by one byte", png_almost},
      {"bmp with reserved bytes set", bmp_reserved},
      // ICO joins the registry from its own package; the platform alone does not know it.
      {"icon", "\x00\x00\x01\x00\x01\x00"s + std::string(16, '\0')},
      {"cursor", "\x00\x00\x02\x00\x01\x00"s + std::string(16, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = DecodeConfig(c.data);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(), "image: unknown format");
    auto img = Decode(c.data);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().message(), "image: unknown format");
  }
}

// A stream that matches a format's magic but not its header reader fails with that reader's
// error, not as an unknown format.
TEST(Registry, HeaderErrorsPassThrough) {
  // The magic lets the version digit vary, so "GIF88a" reaches the GIF reader. With 20 more bytes
  // the data is long enough for the screen descriptor, so the complaint is about the version and
  // not the length.
  auto got = DecodeConfig("GIF88a"s + std::string(20, '\0'));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "gif: not a GIF file");
  // The 8-byte signature is whole and picks PNG, but two bytes of the next chunk are too few for a
  // header.
  auto short_png = DecodeConfig("\x89PNG\r\n\x1a\n\0\0"s);
  ASSERT_FALSE(short_png.has_value());
  EXPECT_EQ(short_png.error().message(), EndOfData().message());
}

// A toy format: 4 magic bytes, then one digit for the width, with the height fixed at 7. "FKxE3"
// reads as 3 x 7. The length check must come first because data[4] is read without one.
std::expected<Dimensions, Error> FakeConfig(std::string_view data) {
  if (data.size() < 5) return std::unexpected(EndOfData());
  return Dimensions{data[4] - '0', 7};
}
std::expected<Image, Error> FakeDecode(std::string_view data) {
  if (data.size() < 5) return std::unexpected(EndOfData());
  return Image(Rect{0, 0, data[4] - '0', 7});
}
std::expected<Dimensions, Error> OtherConfig(std::string_view) { return Dimensions{1, 1}; }
std::expected<Image, Error> OtherDecode(std::string_view) {
  return std::unexpected(Error("other"));
}

TEST(Registry, RegisteredFormatsJoinAfterTheBuiltIns) {
  ASSERT_TRUE(Register("fake", "FK?E", FakeConfig, FakeDecode));
  // A second registration under the same name changes nothing.
  EXPECT_FALSE(Register("fake", "FK?E", OtherConfig, OtherDecode));
  // Earlier formats are tried first: a later magic cannot take PNG's streams.
  EXPECT_TRUE(Register("shadow", "\x89PNG", OtherConfig, OtherDecode));

  EXPECT_EQ(*DecodeConfig("FKxE3"), (Config{"fake", 3, 7}));
  EXPECT_EQ(DecodeConfig("FKxE").error().message(), EndOfData().message());
  auto img = Decode("FK_E4");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->bounds(), (Rect{0, 0, 4, 7}));
  EXPECT_EQ(DecodeConfig("FKxF3").error().message(), "image: unknown format");
  EXPECT_EQ(DecodeConfig(test_support::PngHeaderOnly(9, 9))->format, "png");
}

}  // namespace
}  // namespace platform::image
