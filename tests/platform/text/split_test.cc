#include "platform/text/split.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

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
  }
}

}  // namespace
}  // namespace platform::text
