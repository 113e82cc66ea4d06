#include <gtest/gtest.h>
#include <webp/decode.h>

#include <optional>

#include "platform/image/codecs.h"
#include "platform/image/registry.h"
#include "support/encoded_check.h"
#include "support/encoders.h"
#include "support/image_builder.h"

namespace platform::image {
namespace {

using test_support::Le32;
using namespace std::string_literals;

// libwebp's own header reader, the reference for dimensions.
std::optional<Dimensions> WebPInfo(std::string_view data) {
  // A zero return means libwebp refused the header, and the two ints are then not used.
  int width = 0, height = 0;
  if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &width,
                   &height)) {
    return std::nullopt;
  }
  return Dimensions{width, height};
}

TEST(Webp, EncodedFilesMeasureAsLibwebpDoesAndDecode) {
  auto files = test_support::EncodedWebpFiles();
  ASSERT_TRUE(files.has_value()) << files.error();
  for (const auto& file : *files) {
    SCOPED_TRACE(file.name);
    auto config = DecodeConfig(file.data);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(*config, (Config{"webp", file.width, file.height}));
    EXPECT_EQ(WebPInfo(file.data), (Dimensions{file.width, file.height}));
    auto img = Decode(file.data);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(img->bounds(), (Rect{0, 0, file.width, file.height}));
    test_support::ExpectColours(*img, file, 12);
  }
}

// RIFF header, a VP8X chunk, and whatever follows.
std::string Vp8x(std::uint8_t flags, std::uint32_t width, std::uint32_t height,
                 std::string_view rest = "") {
  // The canvas fields hold the size minus one in three little-endian bytes, so 300 is stored as
  // 299, 2B 01 00. A size of 0 would wrap round to FF FF FF.
  auto le24 = [](std::uint32_t v) { return Le32(v).substr(0, 3); };
  std::string chunks = "VP8X" + Le32(10) + static_cast<char>(flags) + std::string(3, '\0') +
                       le24(width - 1) + le24(height - 1) + std::string(rest);
  // The RIFF size leaves out the 8 bytes before it ends but counts "WEBP": 4 + 18 = 22 for a lone
  // VP8X chunk, in a file of 30 bytes.
  return "RIFF" + Le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WEBP" + chunks;
}

// Hand-made headers where our reader must decide as libwebp's does; the lossless file's own
// chunks are the base.
TEST(Webp, HeaderReaderDecidesAsWebPGetInfo) {
  auto files = test_support::EncodedWebpFiles();
  ASSERT_TRUE(files.has_value()) << files.error();
  const std::string lossless = (*files)[2].data;  // 300 x 5, "VP8L" first
  const std::string lossy = (*files)[0].data;     // 37 x 21, "VP8 " first
  ASSERT_EQ(lossless.substr(12, 4), "VP8L");
  ASSERT_EQ(lossy.substr(12, 4), "VP8 ");
  const std::string vp8l_chunk = lossless.substr(12);

  auto with = [](std::string s, std::size_t at, std::string_view bytes) {
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  std::string not_key_frame = lossy;
  not_key_frame[20] = static_cast<char>(not_key_frame[20] | 1);
  std::string vp8l_version = lossless;
  vp8l_version[24] = static_cast<char>(vp8l_version[24] | 0x20);

  struct {
    const char* name;
    std::string data;
    std::optional<Dimensions> want;
  } cases[] = {
      {"lossless", lossless, Dimensions{300, 5}},
      {"lossy", lossy, Dimensions{37, 21}},
      {"RIFF size below the least chunk", with(lossless, 4, Le32(11)), std::nullopt},
      {"frame chunk larger than the RIFF payload", with(lossless, 16, Le32(0x7FFFFFF0)),
       std::nullopt},
      {"unknown first chunk", with(lossless, 12, "JUNK"), std::nullopt},
      {"lossy frame that is not a key frame", not_key_frame, std::nullopt},
      {"lossless version other than 0", vp8l_version, std::nullopt},
      {"still canvas, frame chunk of the same size", Vp8x(0, 300, 5, vp8l_chunk),
       Dimensions{300, 5}},
      {"still canvas, frame chunk of another size", Vp8x(0, 300, 6, vp8l_chunk), std::nullopt},
      {"still canvas, the data ends after it", Vp8x(0, 40, 50), Dimensions{40, 50}},
      {"still canvas, the frame chunk after an unknown one",
       Vp8x(0, 300, 5, "ICCP" + Le32(3) + "abc\0"s + vp8l_chunk), Dimensions{300, 5}},
      {"animated canvas", Vp8x(0x02, 16384, 16384), Dimensions{16384, 16384}},
      {"canvas of 2^32 pixels", Vp8x(0x02, 65536, 65536), std::nullopt},
      {"VP8X chunk of 12 bytes", with(Vp8x(0x02, 4, 4) + "\0\0"s, 16, Le32(12)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WebPInfo(c.data), c.want) << "the reference disagrees with the table";
    auto got = DecodeWebpConfig(c.data);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << (got ? "accepted" : got.error().message());
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want);
    }
    if (!c.want) {
      EXPECT_FALSE(DecodeWebp(c.data).has_value());
    }
  }
}

TEST(Webp, HugeCanvasIsRefusedBeforeDecoding) {
  // A few bytes that claim 16384 x 16384 pixels: measured, never allocated.
  const std::string huge = Vp8x(0x02, 16384, 16384);
  // The exact message shows that the size check fired. No image data follows the canvas, so a
  // decoder that went further would fail as well, only with another error.
  auto img = Decode(huge);
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().message(), "webp: image too large");
}

}  // namespace
}  // namespace platform::image
