#include <gtest/gtest.h>

#include "render/ico_entry_internal.h"
#include "support/render_sources.h"

namespace render::internal {
namespace {

ico::icondirEntry Entry(int w, int h, int bits = 32) {
  return ico::icondirEntry{.Width = static_cast<std::uint8_t>(w == 256 ? 0 : w),
                           .Height = static_cast<std::uint8_t>(h == 256 ? 0 : h),
                           .BitsPerPixel = static_cast<std::uint16_t>(bits)};
}

TEST(IcoEntry, SmallestLargeEnoughElseLargest) {
  const ico::icondir dir{
      .Count = 5,
      .Entries = {Entry(16, 16), Entry(48, 48), Entry(32, 32), Entry(256, 256), Entry(64, 32)}};
  struct {
    int edge;
    std::size_t want;
  } cases[] = {
      {1, 0}, {16, 0}, {17, 2}, {32, 2}, {33, 1}, {48, 1}, {64, 3}, {256, 3}, {512, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    EXPECT_EQ(ChooseIcoEntry(dir, c.edge), c.want);
  }
  EXPECT_EQ(ChooseIcoEntry(ico::icondir{}, 32), std::nullopt);
}

TEST(IcoEntry, TiesGoToMoreColoursThenTheEarlierEntry) {
  const ico::icondir dir{.Count = 3,
                         .Entries = {Entry(32, 32, 8), Entry(32, 32, 32), Entry(32, 32, 32)}};
  EXPECT_EQ(ChooseIcoEntry(dir, 32), 1u);
  EXPECT_EQ(ChooseIcoEntry(dir, 64), 1u);
}

// The bitmap entry keeps its transparency: the ICO reader alone makes every bitmap opaque, which
// would put a black square behind a favicon.
TEST(IcoEntry, BitmapEntriesKeepTheirAlpha) {
  const std::string file = test_support::ThreeEntryIco();
  auto dir = ico::ParseIco(file);
  ASSERT_TRUE(dir.has_value());
  auto img = DecodeIcoEntry(*dir, 1, file);
  ASSERT_TRUE(img.has_value()) << img.error().message();
  ASSERT_EQ(img->bounds().Dx(), 32);
  ASSERT_EQ(img->bounds().Dy(), 32);
  EXPECT_EQ(img->At(0, 0).a, 0);
  EXPECT_EQ(img->At(31, 31).a, 0);
  EXPECT_EQ(img->At(5, 5), (platform::image::Rgba{test_support::kGreen.r, test_support::kGreen.g,
                                                  test_support::kGreen.b, 255}));
  auto png = DecodeIcoEntry(*dir, 2, file);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->bounds().Dx(), 64);
  EXPECT_FALSE(DecodeIcoEntry(*dir, 3, file).has_value());
}

}  // namespace
}  // namespace render::internal
