#include "platform/text/percent.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(PercentDecode, DecodesEscapesAndPlusAsAsked) {
  using enum PlusMeans;
  struct {
    std::string_view in;
    PlusMeans plus;
    std::optional<std::string> want;
  } cases[] = {
      {"", kPlus, ""},
      {"plain", kSpace, "plain"},
      {"a+b", kPlus, "a+b"},
      {"a+b", kSpace, "a b"},
      {"%2B+", kSpace, "+ "},  // an escaped "+" stays a plus
      {"%41%4a%4A", kPlus, "AJJ"},
      {"x%00y", kPlus, std::string("x\0y", 3)},
      {"%ff%FE", kPlus, "\xFF\xFE"},
      {"end%41", kPlus, "endA"},  // an escape that ends the text
      {"%", kPlus, std::nullopt},
      {"a%4", kSpace, std::nullopt},
      {"%g1", kPlus, std::nullopt},
      {"%1g", kPlus, std::nullopt},
      {"%%41", kPlus, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(PercentDecode(c.in, c.plus), c.want);
  }
}

}  // namespace
}  // namespace platform::text
