#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "platform/error/error.h"

namespace tessaron {

// A requested icon edge length in pixels: the smallest acceptable, the ideal and the largest
// acceptable. A value made by ParseSizeRange has 0 <= Min <= Perfect <= Max <= its maximum.
struct SizeRange {
  std::int64_t Min = 0;
  std::int64_t Perfect = 0;
  std::int64_t Max = 0;

  friend bool operator==(const SizeRange&, const SizeRange&) = default;
};

// Reads "n" (Min = Perfect = n, Max = maxIconSize) or "min..perfect..max". Each number is a
// decimal integer with an optional sign, no blanks, between 0 and maxIconSize. Every malformed,
// out-of-range or misordered text gives the error "tessaron: bad size".
std::expected<SizeRange, platform::Error> ParseSizeRange(std::string_view text,
                                                         std::int64_t maxIconSize);

}  // namespace tessaron
