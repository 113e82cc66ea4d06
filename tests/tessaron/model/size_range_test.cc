/*
 * Checks ParseSizeRange, which reads either one number or three joined by ".." and takes the
 * largest number allowed as its second argument. A table covers accepted and rejected text at a
 * maximum of 500, and a second test varies that maximum.
 */
#include "tessaron/model/size_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tessaron {
namespace {

TEST(ParseSizeRange, AcceptsAndRejects) {
  struct {
    std::string_view in;
    // No value means the text must be rejected. A single number fills the first two places and the
    // maximum the third, so "120" gives {120, 120, 500}. Three numbers must not descend:
    // "120..120..120" passes, "120..80..200" does not.
    std::optional<SizeRange> want;
  } cases[] = {
      {"120", SizeRange{120, 120, 500}},
      {"80..120..200", SizeRange{80, 120, 200}},
      {"0", SizeRange{0, 0, 500}},
      {"+16", SizeRange{16, 16, 500}},
      {"-0", SizeRange{0, 0, 500}},
      {"500", SizeRange{500, 500, 500}},
      {"120..120..120", SizeRange{120, 120, 120}},
      {"0..0..500", SizeRange{0, 0, 500}},
      {"016..+32..64", SizeRange{16, 32, 64}},
      {"", std::nullopt},
      {"501", std::nullopt},
      {"-1", std::nullopt},
      {" 16", std::nullopt},
      {"16 ", std::nullopt},
      {"+", std::nullopt},
      {"+-16", std::nullopt},
      {"++16", std::nullopt},
      {"1e2", std::nullopt},
      {"0x10", std::nullopt},
      {"16px", std::nullopt},
      {"99999999999999999999", std::nullopt},  // beyond 64 bits, not clamped
      {"80..120", std::nullopt},
      {"200..120..80", std::nullopt},
      {"80..200..120", std::nullopt},
      {"120..80..200", std::nullopt},
      {"80..120..501", std::nullopt},
      {"-1..0..10", std::nullopt},
      {"1..2..3..4", std::nullopt},
      {"1....2", std::nullopt},
      {"1.2", std::nullopt},
      {"a..b..c", std::nullopt},
      {"....", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const auto got = ParseSizeRange(c.in, 500);
    // Stops the test on a mismatch, so neither the value nor the error is read when it is absent.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error().message(), "tessaron: bad size");
    }
  }
}

TEST(ParseSizeRange, MaximumBoundsEveryNumber) {
  EXPECT_EQ(ParseSizeRange("32", 32), (SizeRange{32, 32, 32}));
  EXPECT_FALSE(ParseSizeRange("33", 32));
  // Only the last number exceeds 32, so checking the first two would not be enough.
  EXPECT_FALSE(ParseSizeRange("0..1..33", 32));
  EXPECT_FALSE(ParseSizeRange("0", -1));  // a negative maximum admits nothing
}

}  // namespace
}  // namespace tessaron
