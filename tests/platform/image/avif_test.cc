#include <avif/avif.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/image/codecs.h"
#include "platform/image/registry.h"
#include "support/encoded_check.h"
#include "support/encoders.h"
#include "support/image_builder.h"

namespace platform::image {
namespace {

using test_support::Be32;
using namespace std::string_literals;

// libavif's parse of the file, the reference for dimensions.
std::optional<Dimensions> LibavifSize(std::string_view data) {
  std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(),
                                                                      avifDecoderDestroy);
  // A file may also carry an image sequence track; the size wanted here is that of the still
  // picture.
  decoder->requestedSource = AVIF_DECODER_SOURCE_PRIMARY_ITEM;
  // libavif reads from this memory without copying it, so the data has to outlive the decoder.
  // Parsing reads the container and decodes no pixels.
  if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const std::uint8_t*>(data.data()),
                             data.size()) != AVIF_RESULT_OK ||
      avifDecoderParse(decoder.get()) != AVIF_RESULT_OK) {
    return std::nullopt;
  }
  return Dimensions{static_cast<int>(decoder->image->width),
                    static_cast<int>(decoder->image->height)};
}

TEST(Avif, EncodedFilesMeasureAsLibavifDoesAndDecode) {
  auto files = test_support::EncodedAvifFiles();
  ASSERT_TRUE(files.has_value()) << files.error();
  for (const auto& file : *files) {
    SCOPED_TRACE(file.name);
    auto config = DecodeConfig(file.data);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(*config, (Config{"avif", file.width, file.height}));
    EXPECT_EQ(LibavifSize(file.data), (Dimensions{file.width, file.height}));
    auto img = Decode(file.data);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(img->bounds(), (Rect{0, 0, file.width, file.height}));
    test_support::ExpectColours(*img, file, 12);
  }
}

// The size counts its own four bytes and the four of the type, so Box("free", "xyz") says 11. The
// type has to be four characters long, since nothing here pads or checks it.
std::string Box(std::string_view type, std::string_view content) {
  return Be32(static_cast<std::uint32_t>(8 + content.size())) + std::string(type) +
         std::string(content);
}
// Version goes into the top byte and flags into the lower 24 bits, so version 1 with flags 1 gives
// 0x01000001. Larger flags would run into the version.
std::string FullBox(std::string_view type, std::uint8_t version, std::uint32_t flags,
                    std::string_view content) {
  return Box(type, Be32(std::uint32_t{version} << 24 | flags) + std::string(content));
}
std::string Ftyp(std::string_view major, std::string_view compatible) {
  return Box("ftyp", std::string(major) + Be32(0) + std::string(compatible));
}
std::string Ispe(std::uint32_t width, std::uint32_t height) {
  return FullBox("ispe", 0, 0, Be32(width) + Be32(height));
}
// Version 0 stores a 16-bit item id, hence the last two of the four bytes. The whole box is 8 + 4
// + 2 = 14 bytes.
std::string Pitm(std::uint16_t item) { return FullBox("pitm", 0, 0, Be32(item).substr(2)); }
// An ipma of version 0 without the wide flag: one entry per (item, property indices).
std::string Ipma(const std::vector<std::pair<std::uint16_t, std::string>>& entries) {
  std::string content = Be32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [item, indices] : entries) {
    // Item 2 with "\x82" becomes 00 02 01 82: the id, the number of indices, then a byte holding
    // the essential bit 0x80 and the one-based index 2.
    content += Be32(item).substr(2) + static_cast<char>(indices.size()) + indices;
  }
  return FullBox("ipma", 0, 0, content);
}
std::string Meta(std::string_view children) { return FullBox("meta", 0, 0, children); }

// The header reader on hand-made boxes: the brand rule, the primary item's own "ispe" and
// hostile sizes.
TEST(Avif, HeaderReaderFindsThePrimaryItemsSize) {
  const std::string avif = Ftyp("avif", "mif1miaf");
  // Item 1 is a thumbnail 8 x 8 listed first; item 2, the primary, is 640 x 480. The property
  // indices carry the "essential" bit on the second.
  const std::string props =
      Box("iprp", Box("ipco", Ispe(8, 8) + Ispe(640, 480)) + Ipma({{1, "\x01"}, {2, "\x82"}}));
  // These are 106 bytes: 12 of meta header, 14 of pitm, 8 of iprp header, 48 of ipco (8 + 20 + 20)
  // and 24 of ipma. The rows that cut the file short count on this layout.
  const std::string two_items = Meta(Pitm(2) + props);
  // Version 1 widens item ids to 32 bits and flag 1 widens indices to 16, so 0x8002 is the
  // essential bit plus index 2. The empty free box takes index 1, which shows that properties of
  // other types are counted too.
  const std::string wide_ipma =
      Box("iprp", Box("ipco", Box("free", "") + Ispe(33, 44)) +
                      FullBox("ipma", 1, 1, Be32(1) + Be32(7) + "\x01\x80\x02"s));
  // A size of 1 says that the length is a 64-bit number after the type. The header grows from 8 to
  // 16 bytes, so 106 becomes 114, and substr(8) drops the old header.
  const std::string large_size_meta = Be32(1) + "meta" + Be32(0) +
                                      Be32(static_cast<std::uint32_t>(16 + two_items.size() - 8)) +
                                      two_items.substr(8);

  struct {
    const char* name;
    std::string data;
    std::optional<Dimensions> want;
    const char* error = "";
  } cases[] = {
      {"primary item after a thumbnail", avif + two_items, Dimensions{640, 480}},
      {"brand only among the compatible ones", Ftyp("mif1", "miafavif") + two_items,
       Dimensions{640, 480}},
      {"sequence brand", Ftyp("avis", "msf1") + two_items, Dimensions{640, 480}},
      {"pitm and ipma of version 1, wide indices",
       avif + Meta(FullBox("pitm", 1, 0, Be32(7)) + wide_ipma), Dimensions{33, 44}},
      {"meta with a 64-bit size", avif + large_size_meta, Dimensions{640, 480}},
      {"boxes before meta are skipped", avif + Box("free", "xyz") + two_items,
       Dimensions{640, 480}},
      {"primary item without ispe", avif + Meta(Pitm(3) + props), std::nullopt,
       "avif: no image size for the primary item"},
      {"no primary item", avif + Meta(props), std::nullopt, "avif: no primary item"},
      {"property index past the list",
       avif + Meta(Pitm(2) + Box("iprp", Box("ipco", Ispe(8, 8)) + Ipma({{2, "\x05"}}))),
       std::nullopt, "avif: no image size for the primary item"},
      {"zero width",
       avif + Meta(Pitm(1) + Box("iprp", Box("ipco", Ispe(0, 8)) + Ipma({{1, "\x01"}}))),
       std::nullopt, "avif: invalid image size"},
      {"box smaller than its header", avif + Be32(4) + "meta", std::nullopt,
       "avif: box size smaller than its header"},
      {"ipma claiming more entries than it holds",
       avif +
           Meta(Pitm(1) + Box("iprp", Box("ipco", Ispe(8, 8)) +
                                          FullBox("ipma", 0, 0, Be32(0xFFFFFFFF) + "\0\1\1\1"s))),
       std::nullopt, "unexpected EOF"},
      {"meta cut short", (avif + two_items).substr(0, avif.size() + 40), std::nullopt,
       "unexpected EOF"},
      // Header, pitm, and iprp up to the end of ipco: the associations may still come.
      {"meta cut before ipma", (avif + two_items).substr(0, avif.size() + 12 + 14 + 8 + 48),
       std::nullopt, "unexpected EOF"},
      {"no meta at all", avif + Box("mdat", "x"), std::nullopt, "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeConfig(c.data);
    // Stops on a disagreement, because the branches below read the value or the error that the row
    // promises.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "accepted" : got.error().message());
    if (c.want) {
      EXPECT_EQ(*got, (Config{"avif", c.want->width, c.want->height}));
    } else {
      EXPECT_EQ(got.error().message(), c.error);
      EXPECT_FALSE(Decode(c.data).has_value());
    }
  }
}

TEST(Avif, OnlyTheAvifBrandsAreRecognised) {
  const std::string meta =
      Meta(Pitm(1) + Box("iprp", Box("ipco", Ispe(8, 8)) + Ipma({{1, "\x01"}})));
  // In order: an HEIC file with a readable meta box, a video file, an AVIF ftyp that is not the
  // first box, and "avif" in the minor version field.
  for (const std::string& data : {Ftyp("heic", "mif1heic") + meta, Ftyp("mp42", "isomavc1"),
                                  Box("free", "") + Ftyp("avif", "") + meta,
                                  // The minor version is not a brand.
                                  Box("ftyp", "mif1avif") + meta}) {
    auto got = DecodeConfig(data);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "image: unknown format");
  }
}

TEST(Avif, HugeImageIsRefusedBeforeDecoding) {
  const std::string huge =
      Ftyp("avif", "") +
      Meta(Pitm(1) + Box("iprp", Box("ipco", Ispe(20000, 20000)) + Ipma({{1, "\x01"}})));
  // 400 million pixels are fine for the header reader. As the file has no coded picture, the
  // message below shows that the limit is checked before the decoder looks for one.
  EXPECT_EQ(*DecodeConfig(huge), (Config{"avif", 20000, 20000}));
  auto img = Decode(huge);
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().message(), "avif: image too large");
}

}  // namespace
}  // namespace platform::image
