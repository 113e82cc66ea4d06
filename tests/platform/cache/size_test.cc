#include "platform/cache/size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace platform::cache {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The edges are where a plain multiplication overflows: -8796093022209 MiB wrapped to a
// positive bound, so a cache meant to keep nothing kept everything.
TEST(BytesFromMiB, SaturatesAtBothEnds) {
  struct {
    std::int64_t mib, want;
  } cases[] = {
      {0, 0},
      {1, 1048576},
      {32, 33554432},
      {-1, -1048576},
      // The largest and smallest products that fit.
      {8796093022207, kMax - 1048575},
      {-8796093022208, kMin},
      // One step beyond them.
      {8796093022208, kMax},
      {-8796093022209, kMin},
      {kMax, kMax},
      {kMin, kMin},
      {kMax / 2, kMax},
      {kMin / 2, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mib);
    EXPECT_EQ(BytesFromMiB(c.mib), c.want);
  }
}

}  // namespace
}  // namespace platform::cache
