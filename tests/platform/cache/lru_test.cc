/*
 * Checks which entries a byte-budgeted LRU keeps once its budget is crossed. A table test replays
 * stores and lookups on a fresh cache, adds up the evictions each store reports, then probes four
 * keys and compares the survivors, the byte total and the entry count. Two further tests look at
 * the result of a single store and at shrinking the budget. Find counts as a use, so a lookup
 * placed between other calls changes what is dropped next.
 */
#include "platform/cache/lru.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/cache/size.h"

namespace platform::cache {
namespace {

// An entry counts its value's length; keys are free, so the sizes in the cases read plainly.
struct ValueLength {
  std::int64_t operator()(const std::string&, const std::string& value) const {
    return static_cast<std::int64_t>(value.size());
  }
};
using StringLru = Lru<std::string, std::string, ValueLength, StringHash, std::equal_to<>>;

// One step: a store of `value` under `key`, or a lookup of `key` when `value` is null.
struct Step {
  const char* key;
  // Null marks a lookup, so {"a"} in a case is a hit on a that refreshes it, not a store.
  const char* value = nullptr;
};

TEST(Lru, KeepsTheMostRecentlyUsedWithinItsBudget) {
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::int64_t budget;
    std::vector<Step> steps;
    // Listed from a to d, since the probe loop builds its list in that order and the two vectors
    // are compared whole.
    std::vector<std::string> held;  // keys still found afterwards
    std::int64_t bytes;
    // A replaced or refused value is not an eviction. In the first re-store case, with budget 4, a
    // shrinks to 1 byte beside b's 2, c makes 4, and d would make 5, so b goes: 3 bytes left, 1
    // evicted.
    std::int64_t evicted;  // over all stores
  } cases[] = {
      {"fits exactly", 6, {{"a", "xx"}, {"b", "yy"}, {"c", "zz"}}, {"a", "b", "c"}, 6, 0},
      {"one byte over drops the oldest",
       5,
       {{"a", "xx"}, {"b", "yy"}, {"c", "zz"}},
       {"b", "c"},
       4,
       1},
      {"a hit saves an entry from eviction",
       4,
       {{"a", "xx"}, {"b", "yy"}, {"a"}, {"c", "zz"}},
       {"a", "c"},
       4,
       1},
      {"a large entry drops as many as it needs",
       6,
       {{"a", "xx"}, {"b", "yy"}, {"c", "zz"}, {"d", "wwww"}},
       {"c", "d"},
       6,
       2},
      {"an entry larger than the budget is not kept and drops nothing",
       4,
       {{"a", "xx"}, {"b", "12345"}},
       {"a"},
       2,
       0},
      {"re-storing a key replaces its value and makes it the most recent",
       4,
       {{"a", "xx"}, {"b", "yy"}, {"a", "x"}, {"c", "z"}, {"d", "x"}},
       {"a", "c", "d"},
       3,
       1},
      {"re-storing a key grows it and drops the then oldest",
       4,
       {{"a", "xx"}, {"b", "yy"}, {"a", "xxx"}},
       {"a"},
       3,
       1},
      {"an oversized re-store keeps the older value", 3, {{"a", "xx"}, {"a", "xxxx"}}, {"a"}, 2, 0},
      {"a budget of 0 keeps nothing but empty values", 0, {{"a", "x"}, {"b", ""}}, {"b"}, 0, 0},
      {"a negative budget keeps nothing",
       BytesFromMiB(std::numeric_limits<std::int64_t>::min()),
       {{"a", ""}},
       {},
       0,
       0},
      {"a saturated budget keeps everything",
       BytesFromMiB(kMax),
       {{"a", "xx"}, {"b", "yy"}},
       {"a", "b"},
       4,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringLru lru(c.budget);
    std::int64_t evicted = 0;
    for (const auto& step : c.steps) {
      if (step.value == nullptr) {
        EXPECT_NE(lru.Find(std::string_view(step.key)), nullptr) << step.key;
      } else {
        evicted += lru.Put(step.key, step.value).evicted;
      }
    }
    std::vector<std::string> held;
    // These probes reorder the entries too, which does no harm because no store follows.
    for (const char* key : {"a", "b", "c", "d"}) {
      if (lru.Find(std::string_view(key))) held.emplace_back(key);
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(lru.bytes(), c.bytes);
    EXPECT_EQ(lru.entries(), static_cast<std::int64_t>(c.held.size()));
    EXPECT_EQ(evicted, c.evicted);
    EXPECT_LE(lru.bytes(), std::max<std::int64_t>(c.budget, 0));
  }
}

TEST(Lru, StoresReportWhetherTheyKept) {
  StringLru lru(3);
  EXPECT_TRUE(lru.Put("a", "xxx").kept);
  // 4 bytes cannot fit in 3, so the store is refused, and a must survive it: evicting before
  // checking the size would lose a for nothing.
  EXPECT_FALSE(lru.Put("b", "xxxx").kept);
  ASSERT_NE(lru.Find(std::string_view("a")), nullptr);
  EXPECT_EQ(*lru.Find(std::string_view("a")), "xxx");
}

// Eviction follows recency, not insertion: after hits on the two oldest, a shrink must drop the
// one never looked at, then the older of the hits.
TEST(Lru, ShrinkingTheBudgetDropsInRecencyOrder) {
  StringLru lru(3);
  lru.Put("a", "x");
  lru.Put("b", "x");
  lru.Put("c", "x");
  lru.Find(std::string_view("b"));
  lru.Find(std::string_view("a"));
  // From oldest to newest the order is now c, b, a. SetBudget returns how many entries it dropped.
  EXPECT_EQ(lru.SetBudget(2), 1);
  // Only the key just dropped is probed here: a hit on b would make a the next to go.
  EXPECT_EQ(lru.Find(std::string_view("c")), nullptr);
  EXPECT_EQ(lru.SetBudget(1), 1);
  EXPECT_EQ(lru.Find(std::string_view("b")), nullptr);
  EXPECT_NE(lru.Find(std::string_view("a")), nullptr);
  EXPECT_EQ(lru.SetBudget(-1), 1);
  EXPECT_EQ(lru.entries(), 0);
  EXPECT_EQ(lru.bytes(), 0);
}

}  // namespace
}  // namespace platform::cache
