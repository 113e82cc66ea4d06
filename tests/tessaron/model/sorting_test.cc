#include "tessaron/model/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tessaron {
namespace {

Icon icon(std::string url, std::int64_t w, std::int64_t h, std::int64_t bytes) {
  Icon i;
  i.URL = std::move(url);
  i.Width = w;
  i.Height = h;
  i.Bytes = bytes;
  return i;
}

std::vector<std::string> urls(const std::vector<Icon>& icons) {
  std::vector<std::string> out;
  for (const Icon& i : icons) out.push_back(i.URL);
  return out;
}

TEST(SortIcons, LargestFirstThenFewerBytesThenURL) {
  std::vector<Icon> icons = {icon("b", 16, 16, 500), icon("big", 32, 32, 900),
                             icon("a", 16, 16, 500), icon("c", 16, 16, 300)};
  sortIcons(icons, true);
  EXPECT_EQ(urls(icons), (std::vector<std::string>{"big", "c", "a", "b"}));

  sortIcons(icons, false);
  EXPECT_EQ(urls(icons), (std::vector<std::string>{"c", "a", "b", "big"}));
}

// For sizes that compare consistently the three passes equal one stable sort by size, bytes
// and URL; lengths around the block size of 20 and its doublings catch slips in the merging,
// and duplicate keys catch a lost stability.
TEST(SortIcons, ConsistentSizesMatchOneStableSortByAllKeys) {
  std::mt19937 rng(42);
  for (std::size_t n : {0u, 1u, 2u, 19u, 20u, 21u, 39u, 40u, 41u, 61u, 80u, 81u, 163u, 400u}) {
    SCOPED_TRACE(n);
    std::vector<Icon> icons;
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t edge = 16 * static_cast<std::int64_t>(1 + rng() % 4);
      Icon i = icon("u" + std::to_string(rng() % 9), edge, edge, 100 * (1 + rng() % 3));
      i.Sha1sum = std::to_string(k);  // the icon's identity, to see ties keep their order
      icons.push_back(std::move(i));
    }
    for (bool descending : {true, false}) {
      std::vector<Icon> want = icons;
      std::stable_sort(want.begin(), want.end(), [descending](const Icon& a, const Icon& b) {
        const auto ka = std::make_tuple(descending ? -a.Width : a.Width, a.Bytes, a.URL);
        const auto kb = std::make_tuple(descending ? -b.Width : b.Width, b.Bytes, b.URL);
        return ka < kb;
      });
      std::vector<Icon> got = icons;
      sortIcons(got, descending);
      std::vector<std::string> gotIds, wantIds;
      for (const Icon& i : got) gotIds.push_back(i.Sha1sum);
      for (const Icon& i : want) wantIds.push_back(i.Sha1sum);
      EXPECT_EQ(gotIds, wantIds) << "descending " << descending;
    }
  }
}

// One icon wider and another taller each come before the other, so only the fixed procedure
// decides. Three icons stay within one insertion-sorted block.
TEST(SortIcons, InconsistentSizesWithinOneBlock) {
  std::vector<Icon> icons = {icon("a", 32, 16, 100), icon("b", 16, 32, 100),
                             icon("c", 24, 24, 100)};
  sortIcons(icons, true);
  EXPECT_EQ(urls(icons), (std::vector<std::string>{"c", "b", "a"}));
}

// 45 icons of mixed, inconsistent sizes: insertion sort over three blocks, then SymMerge
// rounds with both one-element shortcuts and rotations. The expected orders were worked out by
// following the procedure step by step outside this code base.
TEST(SortIcons, InconsistentSizesAcrossBlocksFollowTheFixedProcedure) {
  const std::tuple<const char*, int, int, int> input[] = {
      {"u50", 48, 32, 300}, {"u68", 16, 16, 100}, {"u64", 48, 16, 100}, {"u55", 16, 16, 200},
      {"u11", 16, 32, 300}, {"u72", 64, 16, 100}, {"u73", 32, 16, 300}, {"u28", 64, 16, 100},
      {"u53", 32, 48, 100}, {"u71", 16, 48, 300}, {"u74", 32, 16, 300}, {"u12", 32, 48, 300},
      {"u79", 16, 16, 100}, {"u99", 64, 64, 200}, {"u46", 64, 64, 200}, {"u89", 32, 32, 100},
      {"u67", 16, 48, 200}, {"u36", 48, 64, 300}, {"u65", 16, 16, 200}, {"u19", 32, 48, 200},
      {"u85", 64, 16, 100}, {"u88", 48, 48, 200}, {"u08", 64, 64, 100}, {"u89", 48, 64, 300},
      {"u93", 16, 16, 300}, {"u36", 48, 64, 300}, {"u02", 64, 48, 200}, {"u78", 48, 32, 100},
      {"u27", 64, 16, 200}, {"u50", 32, 32, 200}, {"u21", 64, 16, 200}, {"u17", 64, 48, 200},
      {"u45", 48, 64, 300}, {"u19", 64, 32, 100}, {"u29", 32, 32, 300}, {"u62", 32, 16, 300},
      {"u36", 32, 48, 100}, {"u68", 32, 64, 200}, {"u88", 48, 32, 300}, {"u99", 16, 64, 300},
      {"u51", 64, 64, 200}, {"u81", 16, 64, 200}, {"u08", 16, 32, 100}, {"u14", 64, 32, 200},
      {"u00", 16, 16, 300}};
  std::vector<Icon> icons;
  for (std::size_t k = 0; k < std::size(input); ++k) {
    const auto& [url, w, h, bytes] = input[k];
    Icon i = icon(url, w, h, bytes);
    i.Sha1sum = std::to_string(k);
    icons.push_back(std::move(i));
  }
  auto order = [](const std::vector<Icon>& got) {
    std::vector<int> ids;
    for (const Icon& i : got) ids.push_back(std::stoi(i.Sha1sum));
    return ids;
  };

  std::vector<Icon> descending = icons;
  sortIcons(descending, true);
  EXPECT_EQ(order(descending),
            (std::vector<int>{22, 14, 40, 13, 17, 25, 32, 23, 21, 0,  37, 39, 26, 31, 11,
                              41, 36, 8,  19, 16, 9,  33, 43, 27, 38, 15, 29, 34, 7,  5,
                              20, 30, 28, 2,  35, 6,  10, 42, 4,  1,  12, 3,  18, 44, 24}));

  std::vector<Icon> ascending = icons;
  sortIcons(ascending, false);
  EXPECT_EQ(order(ascending),
            (std::vector<int>{1,  12, 3,  18, 44, 24, 35, 6,  4,  16, 9,  39, 10, 41, 29,
                              34, 0,  38, 11, 21, 37, 2,  17, 25, 7,  5,  20, 30, 28, 42,
                              15, 27, 36, 8,  19, 32, 23, 33, 43, 26, 31, 22, 14, 40, 13}));
}

}  // namespace
}  // namespace tessaron
