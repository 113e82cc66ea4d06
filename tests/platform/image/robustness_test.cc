// Damaged copies of valid files: every truncation, every single-byte flip and a fixed series of
// random multi-byte changes. Under AddressSanitizer a read outside the data fails the test; in
// any build a decode that succeeds must agree with the header reader, and where libwebp's or
// libavif's own header parse accepts a WebP or AVIF copy that ours accepts, the sizes agree.

#include <avif/avif.h>
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <memory>
#include <optional>

#include "platform/image/registry.h"
#include "support/damaged_copies.h"
#include "support/encoders.h"
#include "support/image_builder.h"

namespace platform::image {
namespace {

using test_support::Rgb;

std::vector<std::pair<std::string, std::string>> Fixtures() {
  const std::vector<Rgb> four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  std::vector<std::string> rgba_rows, wide_rows;
  for (int y = 0; y < 6; ++y) {
    rgba_rows.push_back(std::string(5 * 4, static_cast<char>(y * 40)));
    wide_rows.push_back(std::string(3 * 8, static_cast<char>(y * 30 + 1)));
  }
  std::vector<std::uint8_t> indices(6 * 5);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 4);
  std::string rgb(7 * 9 * 3, '\0');
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<char>(i * 7);
  std::string cmyk(4 * 4 * 4, '\x40');

  return {
      {"png rgba", test_support::Png({.width = 5, .height = 6, .rows = rgba_rows})},
      {"png interlaced",
       test_support::Png({.width = 5, .height = 6, .interlaced = true, .rows = rgba_rows})},
      {"png rgba 16", test_support::Png({.width = 3, .height = 6, .depth = 16, .rows = wide_rows})},
      {"png palette", test_support::Png({.width = 8,
                                         .height = 2,
                                         .depth = 2,
                                         .color_type = 3,
                                         .plte = std::string(12, '\x33'),
                                         .trns = std::string("\x00\x80", 2),
                                         .rows = {"\x1B\xE4", std::string("\x00\xFF", 2)}})},
      {"gif", test_support::Gif({.screen_width = 6,
                                 .screen_height = 5,
                                 .global_palette = four,
                                 .transparent = 2,
                                 .width = 6,
                                 .height = 5,
                                 .pixels = indices})},
      {"gif interlaced, local palette",
       test_support::Gif(
           {.screen_width = 8,
            .screen_height = 7,
            .local_palette = four,
            .comment_first = true,
            .left = 2,
            .top = 2,
            .width = 5,
            .height = 5,
            .interlaced = true,
            .pixels = std::vector<std::uint8_t>(indices.begin(), indices.begin() + 25)})},
      {"jpeg", test_support::Jpeg(7, 9, 3, rgb, 90)},
      {"jpeg progressive", test_support::Jpeg(7, 9, 3, rgb, 75, true)},
      {"jpeg cmyk", test_support::Jpeg(4, 4, 4, cmyk, 80)},
      {"bmp 24", test_support::Bmp({.width = 3, .height = 2, .rows = {"abcdefghi", "jklmnopqr"}})},
      {"bmp 1", test_support::Bmp({.width = 9,
                                   .height = -2,
                                   .bits = 1,
                                   .palette = {{}, {1, 2, 3}},
                                   .rows = {"\xAA\x80", std::string("\x55\x00", 2)}})},
      {"bmp 4", test_support::Bmp({.width = 3,
                                   .height = 2,
                                   .bits = 4,
                                   .colors_used = 4,
                                   .palette = four,
                                   .rows = {"\x01\x20", "\x33\x30"}})},
      {"bmp 32",
       test_support::Bmp({.width = 2, .height = 2, .bits = 32, .rows = {"abcdefgh", "ijklmnop"}})},
  };
}

// The encoded WebP and AVIF files, made by Debian's encoders.
std::vector<std::pair<std::string, std::string>> EncodedFixtures() {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto files : {test_support::EncodedWebpFiles(), test_support::EncodedAvifFiles()}) {
    if (!files) {
      ADD_FAILURE() << files.error();
      continue;
    }
    for (auto& f : *files) out.emplace_back(f.name, std::move(f.data));
  }
  return out;
}

// The size libwebp's or libavif's own header parse reads, when it accepts the data.
std::optional<Dimensions> ReferenceSize(std::string_view format, std::string_view data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (format == "webp") {
    int width = 0, height = 0;
    // WebPGetInfo returns zero when it refuses the header, and the two sizes are used only after
    // it has accepted.
    if (!WebPGetInfo(bytes, data.size(), &width, &height)) return std::nullopt;
    return Dimensions{width, height};
  }
  if (format == "avif") {
    // The deleter frees the decoder on each return path below, including a failed parse.
    std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(),
                                                                        avifDecoderDestroy);
    // An AVIF sequence can hold both a still image and a track. This picks the still image as the
    // source of the size, and it has to be set before the parse to take effect.
    decoder->requestedSource = AVIF_DECODER_SOURCE_PRIMARY_ITEM;
    // The input must be attached before parsing, and || keeps that order and skips the parse if
    // attaching fails. libavif reads from this memory without copying it, so data has to outlive
    // the decoder, which ends with this function.
    if (avifDecoderSetIOMemory(decoder.get(), bytes, data.size()) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) {
      return std::nullopt;
    }
    return Dimensions{static_cast<int>(decoder->image->width),
                      static_cast<int>(decoder->image->height)};
  }
  return std::nullopt;
}

// Decoding must never succeed where the header reader fails, nor give other dimensions.
void CheckAgreement(std::string_view data) {
  auto config = DecodeConfig(data);
  if (config) {
    // Compares sizes when both readers accept the data. One of them being stricter than the other
    // is not a failure.
    if (auto reference = ReferenceSize(config->format, data)) {
      EXPECT_EQ((Dimensions{config->width, config->height}), *reference)
          << "the format's own library reads another size";
    }
  }
  // Decodes even when the header reader failed, because a success here is exactly the disagreement
  // to catch.
  auto img = Decode(data);
  if (!img) return;
  // Stops this check before config is dereferenced below. The return leaves just this function, so
  // the remaining copies are still tried.
  ASSERT_TRUE(config.has_value()) << "decoded, but the header reader said: "
                                  << config.error().message();
  const Rect& b = img->bounds();
  // A GIF decodes to its first frame, which may be smaller than the screen: the fixture above
  // gives (2, 2, 7, 7) on 8 x 7. Equality would be wrong, so the frame only has to lie inside.
  if (config->format == "gif") {
    // A GIF frame lies within the logical screen.
    EXPECT_TRUE(b.min_x >= 0 && b.min_y >= 0 && b.max_x <= config->width &&
                b.max_y <= config->height);
  } else {
    EXPECT_EQ(b, (Rect{0, 0, config->width, config->height}));
  }
}

TEST(Robustness, TruncatedAndFlippedFilesNeverReadOutsideTheData) {
  auto fixtures = Fixtures();
  // The encoded files go through the same loop as the built ones. Moving the pairs avoids copying
  // their bytes, as the temporary list is not used again.
  for (auto& encoded : EncodedFixtures()) fixtures.push_back(std::move(encoded));
  for (const auto& [name, good] : fixtures) {
    SCOPED_TRACE(name);
    {
      // The undamaged file has to decode first. If it did not, the damaged copies would mostly
      // fail early and the test would pass while checking little. The inner block releases the
      // image before the long run of copies starts.
      auto img = Decode(good);
      ASSERT_TRUE(img.has_value()) << img.error().message();
    }
    // CheckAgreement is called back with each copy, and the trace above names the fixture in
    // whatever failure it reports.
    test_support::ForEachDamagedCopy(good, 20240601, CheckAgreement);
  }
}

}  // namespace
}  // namespace platform::image
