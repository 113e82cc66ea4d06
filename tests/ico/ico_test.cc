#include "ico/ico.h"

#include <gtest/gtest.h>

#include "ico/ico_internal.h"
#include "platform/image/registry.h"
#include "support/image_builder.h"

namespace ico {
namespace {

using namespace std::string_literals;
using platform::image::Dimensions;
using platform::image::EndOfData;
using platform::image::Rect;
using platform::image::Rgba;
using test_support::Le16;
using test_support::Le32;
using test_support::Rgb;

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

// One image to pack. Width and height are the raw directory bytes, so 0 stands for 256, and
// neither they nor bits have to agree with what data holds. The tests use that freedom to make
// entries that contradict their image.
struct Entry {
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::string data{};
  std::uint16_t bits = 32;
};

// An ICO file: header, directory, then each entry's data in order.
std::string Ico(const std::vector<Entry>& entries) {
  std::string out = Le16(0) + Le16(1) + Le16(static_cast<std::uint16_t>(entries.size()));
  // Data starts after the 6-byte header and 16 bytes per entry: with two entries the first image
  // lies at 6 + 32 = 38. Each later offset adds the sizes of the images before it, so the final
  // loop must append the data in the same order.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    out += static_cast<char>(e.width);
    out += static_cast<char>(e.height);
    out += '\0';  // palette count
    out += '\0';  // reserved
    out += Le16(1) + Le16(e.bits) + Le32(static_cast<std::uint32_t>(e.data.size())) + Le32(offset);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const Entry& e : entries) out += e.data;
  return out;
}

// A bitmap entry as icon files store it: DIB header with the height doubled, the colour rows
// (bottom-up) and an all-zero 1-bit transparency mask.
std::string IconDib(test_support::BmpLayout layout) {
  const int rows = layout.height;
  layout.height *= 2;
  for (int i = 0; i < rows; ++i) layout.rows.push_back(std::string((layout.width + 7) / 8, '\0'));
  return test_support::Dib(layout);
}

// Colour rows of a 24-bit bitmap, one colour per row, stored bottom-up.
std::vector<std::string> Rows24(int width, const std::vector<Rgb>& bottom_up) {
  std::vector<std::string> out;
  for (const Rgb& c : bottom_up) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      // Bitmap pixels are stored blue first, so red {255, 0, 0} becomes the bytes 00 00 FF.
      row += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
    }
    out.push_back(row);
  }
  return out;
}

std::string SmallPng() {
  return test_support::Png({.width = 2,
                            .height = 1,
                            .color_type = 2,
                            .rows = {std::string("\xFF\x00\x00\x00\x00\xFF", 6)}});
}

// An entry replaces the best so far only when it is both wider and taller. With 16x32, 32x16 and
// 24x24 the first stays, because each later one is wider but shorter.
TEST(FindTessaron, KeepsTheFirstEntryUnlessOneIsLargerBothWays) {
  struct {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> sizes;
    std::size_t want;  // index of the chosen entry
  } cases[] = {
      {"ascending", {{16, 16}, {32, 32}, {48, 48}}, 2},
      {"descending", {{48, 48}, {32, 32}, {16, 16}}, 0},
      {"wider but not taller never becomes best", {{16, 16}, {32, 16}, {48, 48}}, 2},
      {"no later entry is larger both ways", {{16, 32}, {32, 16}, {24, 24}}, 0},
      {"ties keep the earlier entry", {{32, 32}, {32, 32}}, 0},
      {"width and height 0 mean 256", {{48, 48}, {0, 0}, {255, 255}}, 1},
      {"one entry", {{1, 1}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    icondir dir;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Offset serves as a tag here: it holds the index of the entry, so the copy that comes back
      // tells which one was chosen, even between entries of equal size.
      dir.Entries.push_back(icondirEntry{.Width = c.sizes[i].first,
                                         .Height = c.sizes[i].second,
                                         .Offset = static_cast<std::uint32_t>(i)});
    }
    std::optional<icondirEntry> got = dir.FindTessaron();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Offset, c.want);
  }
  EXPECT_FALSE(icondir{}.FindTessaron().has_value());
}

TEST(ParseIco, ReadsHeaderAndEntriesWithoutCheckingThem) {
  // Type 2 and an offset far past the data: parsing checks neither.
  std::string data = Le16(7) + Le16(2) + Le16(1) + "\x00\x10\x05\x09"s + Le16(3) + Le16(24) +
                     Le32(0x01020304) + Le32(0xFFFFFFF0);
  auto dir = ParseIco(data);
  ASSERT_TRUE(dir.has_value()) << dir.error().message();
  EXPECT_EQ(dir->Reserved, 7);
  EXPECT_EQ(dir->Type, 2);
  ASSERT_EQ(dir->Count, 1);
  ASSERT_EQ(dir->Entries.size(), 1u);
  const icondirEntry& e = dir->Entries[0];
  // The values stand in file order: width, height, palette count, reserved byte, planes, bits,
  // size, offset. Width keeps its raw 0 in the field; only the accessor turns it into 256, and
  // ColorCount() treats a 0 palette count the same way.
  EXPECT_EQ(e, (icondirEntry{0, 16, 5, 9, 3, 24, 0x01020304, 0xFFFFFFF0}));
  EXPECT_EQ(e.width(), 256);
  EXPECT_EQ(e.height(), 16);
  EXPECT_EQ(e.ColorCount(), 5);
  EXPECT_EQ(icondirEntry{}.ColorCount(), 256);
}

TEST(DecodeConfig, ReportsTheChosenEntryFromTheDirectoryAlone) {
  // The entries' data is not an image at all: only the directory is read.
  std::string data = Ico({{48, 48, "junk"}, {0, 0, "more junk"}, {16, 16, ""}});
  // The 0 x 0 entry counts as 256 x 256 and so beats the 48 x 48 one before it.
  EXPECT_EQ(*DecodeConfig(data), (Dimensions{256, 256}));
  // Dimensions are the directory's even when the embedded image says otherwise.
  EXPECT_EQ(*DecodeConfig(Ico({{16, 16, SmallPng()}})), (Dimensions{16, 16}));
}

TEST(DecodeAndDecodeConfig, EmptyAndShortDirectories) {
  const std::string no_entries = Le16(0) + Le16(1) + Le16(0);
  // Header and directory take 6 + 2 * 16 = 38 bytes, so cuts at 5, 21 and 30 bytes end inside the
  // header, the first entry and the second entry. A directory with a single whole entry left is
  // still an error when the header promises two.
  const std::string full = Ico({{16, 16, "x"}, {32, 32, "y"}});
  struct {
    const char* name;
    std::string data;
    std::string config_error;
  } cases[] = {
      {"no entries", no_entries, ErrInvalid().message()},
      {"cut inside the header", full.substr(0, 5), EndOfData().message()},
      {"cut inside the first entry", full.substr(0, 6 + 15), EndOfData().message()},
      {"cut inside the second entry", full.substr(0, 6 + 16 + 8), EndOfData().message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = DecodeConfig(c.data);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(), c.config_error);
    // Decode does not pass parse errors on.
    auto img = Decode(c.data);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().message(), ErrInvalid().message());
  }
}

TEST(Decode, PngEntryDecodesAsThatPng) {
  // The PNG runs to the end of the data whatever Size says; here Size is cut short.
  std::string data = Ico({{16, 16, SmallPng()}});
  data[6 + 8] = 5;
  data[6 + 9] = 0;
  auto img = Decode(data);
  ASSERT_TRUE(img.has_value()) << img.error().message();
  EXPECT_EQ(img->bounds(), (Rect{0, 0, 2, 1}));
  EXPECT_EQ(test_support::Pixels(*img), (std::vector<Rgba>{kRed, kBlue}));
}

TEST(Decode, DamagedPngEntryIsInvalid) {
  std::string png = SmallPng();
  // Skipping the four type letters and two data bytes changes only the chunk's content, so its
  // length and type still read correctly. XOR with a nonzero value is certain to alter the byte.
  png[png.find("IDAT") + 6] ^= 0x55;  // breaks the IDAT CRC
  auto img = Decode(Ico({{2, 1, png}}));
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().message(), ErrInvalid().message());
}

TEST(Decode, BitmapEntryDecodesAtHalfTheStoredHeight) {
  // 32 x 32, stored with height 64: colour rows bottom-up, red at the bottom, then blue.
  std::vector<Rgb> bottom_up(16, Rgb{255, 0, 0});
  // Resizing adds only the 16 new rows in blue; the first 16 stay red. Since the first row is the
  // lowest, red ends up in image rows 16 to 31.
  bottom_up.resize(32, Rgb{0, 0, 255});
  std::string dib = IconDib({.width = 32, .height = 32, .rows = Rows24(32, bottom_up)});
  auto img = Decode(Ico({{32, 32, dib, 24}}));
  ASSERT_TRUE(img.has_value()) << img.error().message();
  EXPECT_EQ(img->bounds(), (Rect{0, 0, 32, 32}));
  // The pixels sit at the corners and on both sides of the colour change between rows 15 and 16,
  // so a flipped or shifted image would fail.
  EXPECT_EQ(img->At(0, 0), kBlue);
  EXPECT_EQ(img->At(31, 15), kBlue);
  EXPECT_EQ(img->At(0, 16), kRed);
  EXPECT_EQ(img->At(31, 31), kRed);
}

TEST(Decode, ChoosesTheLargestEntryAndDecodesEveryBitmapDepth) {
  const std::vector<Rgb> four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  struct {
    const char* name;
    test_support::BmpLayout layout;
    std::vector<Rgba> want;  // top row first
  } cases[] = {
      {"1 bit",
       {.width = 2,
        .height = 2,
        .bits = 1,
        .palette = {{255, 0, 0}, {0, 255, 0}},
        .rows = {"\x40", "\x80"}},
       {kGreen, kRed, kRed, kGreen}},
      {"4 bit",
       {.width = 2,
        .height = 2,
        .bits = 4,
        .colors_used = 4,
        .palette = four,
        .rows = {"\x23", "\x10"}},
       {kGreen, kRed, kBlue, kWhite}},
      {"8 bit",
       {.width = 2,
        .height = 2,
        .bits = 8,
        .palette = four,
        .rows = {"\x01\x02", std::string("\x03\x00", 2)}},
       {kWhite, kRed, kGreen, kBlue}},
      // Icons keep alpha in the fourth byte, but the BMP decoder treats it as padding.
      {"32 bit with alpha bytes",
       {.width = 2,
        .height = 2,
        .bits = 32,
        .rows = {std::string("\xFF\x00\x00\x00\x00\xFF\x00\x80", 8),
                 std::string("\x00\x00\xFF\xFF\xFF\xFF\xFF\x00", 8)}},
       {kRed, kWhite, kBlue, kGreen}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 256-palette 8-bit entry needs the whole palette to be there.
    if (c.layout.bits == 8) c.layout.palette.resize(256);
    std::string small = IconDib({.width = 1, .height = 1, .rows = {"abc"}});
    auto img = Decode(
        Ico({{1, 1, small, 24},
             {static_cast<std::uint8_t>(c.layout.width), static_cast<std::uint8_t>(c.layout.height),
              IconDib(c.layout), c.layout.bits}}));
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(test_support::Pixels(*img), c.want);
  }
}

TEST(Decode, BitmapErrors) {
  std::string dib32 = IconDib({.width = 1, .height = 1, .bits = 32, .rows = {"abcd"}});
  std::string colors_used = dib32;
  // ColorsUsed lies at byte 32 of the 40-byte DIB header, after the sizes, planes, depth,
  // compression, image size and the two resolutions.
  colors_used[32] = 1;  // ColorsUsed
  std::string header124 = IconDib({.info_size = 124, .width = 1, .height = 1, .rows = {"abc"}});
  std::string two_planes = IconDib({.width = 1, .height = 1, .planes = 2, .rows = {"abc"}});
  std::string rle = IconDib({.width = 1,
                             .height = 1,
                             .bits = 8,
                             .compression = 1,
                             .palette = std::vector<Rgb>(256),
                             .rows = {"a"}});
  std::string past_end = Ico({{1, 1, dib32}});
  // The low byte of Offset changes from 22 to 0xF0, which makes it 240 in a file of less than 80
  // bytes.
  past_end[6 + 12] = static_cast<char>(0xF0);  // Offset far beyond the data
  // Three kinds of failure stay distinguishable: the BMP decoder's own message for formats it
  // refuses, ErrInvalid for a DIB header that fails the icon reader's checks, and EndOfData when
  // bytes are missing.
  struct {
    const char* name;
    std::string data;
    std::string want;
  } cases[] = {
      {"32 bit with ColorsUsed", Ico({{1, 1, colors_used}}), "bmp: unsupported BMP image"},
      {"RLE", Ico({{1, 1, rle}}), "bmp: unsupported BMP image"},
      {"124-byte header", Ico({{1, 1, header124}}), ErrInvalid().message()},
      {"two planes", Ico({{1, 1, two_planes}}), ErrInvalid().message()},
      {"header cut short", Ico({{1, 1, dib32.substr(0, 39)}}), EndOfData().message()},
      {"offset past the data", past_end, EndOfData().message()},
      {"rows cut short", Ico({{1, 1, dib32.substr(0, 40 + 3)}}), EndOfData().message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = Decode(c.data);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().message(), c.want);
  }
}

TEST(MakeFullBmpBytes, PaletteLengthSetsThePixelOffset) {
  // The pixel offset is 14 + 40 bytes of headers plus 4 per palette colour. With ColorsUsed 0 the
  // palette is full for depths up to 8: 54 + 256 * 4 = 1078, 54 + 16 * 4 = 118, 54 + 2 * 4 = 62. A
  // nonzero ColorsUsed replaces that count even at 32 bits: 54 + 3 * 4 = 66.
  struct {
    std::uint16_t bits;
    std::uint32_t colors_used;
    std::uint32_t want;
  } cases[] = {{8, 0, 1078}, {4, 0, 118}, {1, 0, 62}, {24, 0, 54},
               {32, 0, 54},  {8, 2, 62},  {32, 3, 66}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.colors_used << " colours");
    std::string dib =
        IconDib({.width = 1, .height = 1, .bits = c.bits, .colors_used = c.colors_used});
    std::string data = Ico({{1, 1, dib}});
    // Offset 22 is the first byte after the header and one entry. The entry passed in is the same
    // for each case, so the palette length can only come from the DIB header.
    auto bmp = internal::makeFullBMPBytes(icondirEntry{.Size = 40, .Offset = 22}, data);
    ASSERT_TRUE(bmp.has_value()) << bmp.error().message();
    // Bytes 10 to 13 of a BMP file hold the offset of its pixels.
    EXPECT_EQ(bmp->substr(10, 4), Le32(c.want));
  }
}

TEST(MakeFullBmpBytes, WritesTheHeaderAndCopiesUpToSizeBytes) {
  // The odd height 0x81 shows how halving rounds: 129 / 2 gives 64, or 0x40. The values 999, 11
  // and 12 mark the image size and the resolutions, which come out as zero, while the final 13 is
  // carried over.
  std::string dib = Le32(40) + Le32(7) + Le32(0x81) + Le16(1) + Le16(24) + Le32(0) + Le32(999) +
                    Le32(11) + Le32(12) + Le32(0) + Le32(13) + "0123456789";
  std::string data = "prefix" + dib;
  // The file size field counts the whole input, prefix included, plus 54: here 56 + 54 = 110,
  // whatever Size says.
  const std::string want_header = "BM"s + Le32(static_cast<std::uint32_t>(data.size() + 54)) +
                                  Le32(0) + Le32(54) + Le32(40) + Le32(7) + Le32(0x40) + Le16(1) +
                                  Le16(24) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) +
                                  Le32(13);
  ASSERT_EQ(want_header.size(), internal::kBitmapHeaderWriteSize);
  struct {
    std::uint32_t size;
    // Size limits only the bytes after the 40-byte DIB header. Size 4 copies four of them, and
    // 1000 stops at the ten that exist without an error.
    std::string tail;
  } cases[] = {{4, "0123"}, {10, "0123456789"}, {1000, "0123456789"}, {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto bmp = internal::makeFullBMPBytes(icondirEntry{.Size = c.size, .Offset = 6}, data);
    ASSERT_TRUE(bmp.has_value()) << bmp.error().message();
    EXPECT_EQ(*bmp, want_header + c.tail);
  }
}

TEST(MakeFullBmpBytes, HeaderErrors) {
  std::string dib = IconDib({.width = 1, .height = 1, .rows = {"abc"}});
  // Forty bytes read from offset 1 leave 39, one short of a DIB header.
  auto short_header = internal::makeFullBMPBytes(icondirEntry{.Offset = 1}, dib.substr(0, 40));
  EXPECT_EQ(short_header.error().message(), EndOfData().message());
  // The largest 32-bit offset would wrap to a small number if 32-bit arithmetic added a length to
  // it, so it must end as missing data.
  auto past_end = internal::makeFullBMPBytes(icondirEntry{.Offset = 0xFFFFFFFF}, dib);
  EXPECT_EQ(past_end.error().message(), EndOfData().message());
  // A PNG where a bitmap was expected: its first four bytes are no header size of 40.
  auto png = internal::makeFullBMPBytes(icondirEntry{}, SmallPng());
  EXPECT_EQ(png.error().message(), ErrInvalid().message());
}

TEST(Registration, RoutesIconsButNotCursors) {
  Register();
  Register();  // harmless
  std::string data = Ico({{0, 0, SmallPng()}});
  EXPECT_EQ(*platform::image::DecodeConfig(data), (platform::image::Config{"ico", 256, 256}));
  auto img = platform::image::Decode(data);
  ASSERT_TRUE(img.has_value()) << img.error().message();
  // Config above reported 256 x 256 from the directory, while the decoded image has the PNG's own
  // size.
  EXPECT_EQ(img->bounds(), (Rect{0, 0, 2, 1}));

  std::string cursor = data;
  // Byte 2 is the low byte of the type field, turned from 1 into 2. Since ParseIco accepts any
  // type, it is the registry's match on the leading bytes that keeps such files out.
  cursor[2] = 2;
  EXPECT_EQ(platform::image::DecodeConfig(cursor).error().message(), "image: unknown format");
  EXPECT_EQ(platform::image::Decode(cursor).error().message(), "image: unknown format");
  // Errors of the ICO reader come through the registry unchanged.
  EXPECT_EQ(platform::image::DecodeConfig(data.substr(0, 10)).error().message(),
            EndOfData().message());
}

}  // namespace
}  // namespace ico
