#pragma once

#include <cstdint>
#include <limits>

namespace platform::cache {

// A cache bound given in MiB, in bytes: `mib` times 1,048,576, held at the limits of int64_t
// where the product would leave them. A bound of 0 or less keeps nothing, so a negative
// setting must never wrap around to a positive bound, nor a huge one to a negative bound.
constexpr std::int64_t BytesFromMiB(std::int64_t mib) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (mib > kMax / kMiB) return kMax;
  if (mib < kMin / kMiB) return kMin;
  return mib * kMiB;
}

}  // namespace platform::cache
