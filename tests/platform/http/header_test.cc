#include "platform/http/header.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

// Lookups that honoured case would miss "content-type" sent by one client and "Content-Type"
// set by a handler.
TEST(Header, NamesIgnoreCaseAndKeepFirstSpelling) {
  Header h;
  h.Add("Content-Type", "text/plain");
  h.Add("X-Multi", "1");
  h.Add("x-multi", "2");
  EXPECT_EQ(h.Get("content-TYPE"), "text/plain");
  EXPECT_TRUE(h.Has("CONTENT-TYPE"));
  EXPECT_EQ(h.Values("X-MULTI"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(h.fields()[2].first, "X-Multi");  // first spelling wins
  EXPECT_EQ(h.Get("Absent"), "");
  EXPECT_FALSE(h.Has("Absent"));
}

TEST(Header, SetReplacesEveryValueInPlaceAndDelRemovesAll) {
  Header h;
  h.Add("A", "1");
  h.Add("B", "x");
  h.Add("a", "2");
  h.Set("a", "3");
  ASSERT_EQ(h.fields().size(), 2u);
  EXPECT_EQ(h.fields()[0], (Header::Field{"A", "3"}));
  EXPECT_EQ(h.fields()[1], (Header::Field{"B", "x"}));
  h.Set("C", "new");
  EXPECT_EQ(h.fields().back(), (Header::Field{"C", "new"}));
  h.Del("b");
  EXPECT_FALSE(h.Has("B"));
  EXPECT_EQ(h.fields().size(), 2u);
}

}  // namespace
}  // namespace platform::http
