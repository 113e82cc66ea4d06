#include "platform/text/split.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ranges>

namespace platform::text {
namespace {

// Split and SplitView cut alike: a view that lost the last piece, or the empty one after a
// trailing separator, shows here.
TEST(Split, KeepsEveryPieceAsItIs) {
  using Pieces = std::vector<std::string>;
  struct {
    std::string_view in;
    Pieces want;
  } cases[] = {
      {"", {""}},        {",", {"", ""}},   {"a", {"a"}}, {"a, b,,c", {"a", " b", "", "c"}},
      {"a,", {"a", ""}}, {",a", {"", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Split(c.in, ','), c.want);
    Pieces viewed;
    for (std::string_view piece : SplitView(c.in, ',')) viewed.emplace_back(piece);
    EXPECT_EQ(viewed, c.want);
  }
}

TEST(SplitView, PiecesPointIntoTheTextAndTheRangeWalksTwice) {
  static_assert(std::forward_iterator<SplitView::iterator>);
  constexpr std::string_view text = "k=v;;x";
  const SplitView pieces(text, ';');
  std::vector<std::string_view> seen(pieces.begin(), pieces.end());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].data(), text.data());
  EXPECT_EQ(seen[1].data(), text.data() + 4);
  EXPECT_EQ(seen[2], "x");
  EXPECT_EQ(std::ranges::distance(pieces), 3);
  auto it = pieces.begin();
  auto copy = it++;
  EXPECT_EQ(*copy, "k=v");
  EXPECT_EQ(*it, "");
  EXPECT_NE(it, pieces.end());
}

}  // namespace
}  // namespace platform::text
