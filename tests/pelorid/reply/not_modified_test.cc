#include "pelorid/reply/not_modified.h"

#include <gtest/gtest.h>

#include <string_view>

namespace pelorid {
namespace {

TEST(NotModified, OnlyAGetOrHeadThatNamesTheTag) {
  constexpr std::string_view kTag = "\"abc\"";
  struct {
    const char* method;
    const char* ifNoneMatch;  // nullptr: no such header
    bool want;
  } cases[] = {
      {"GET", "\"abc\"", true},   {"HEAD", "\"abc\"", true}, {"GET", "\"x\", W/\"abc\"", true},
      {"GET", "*", true},         {"GET", "\"abd\"", false}, {"GET", nullptr, false},
      {"POST", "\"abc\"", false}, {"PUT", "*", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + (c.ifNoneMatch ? c.ifNoneMatch : "(none)"));
    platform::http::Request r;
    r.method = c.method;
    if (c.ifNoneMatch != nullptr) r.header.Add("If-None-Match", c.ifNoneMatch);
    EXPECT_EQ(notModified(r, kTag), c.want);
  }
}

}  // namespace
}  // namespace pelorid
