#include "pelorid/reply/cache_control.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/response_recorder.h"

namespace pelorid {
namespace {

using namespace std::chrono_literals;

TEST(AddCacheControl, WritesWholeSecondsTruncatedTowardZero) {
  struct {
    std::chrono::nanoseconds in;
    std::string_view want;
  } cases[] = {
      {std::chrono::hours(24 * 30), "max-age=2592000"},
      {std::chrono::hours(24 * 365), "max-age=31536000"},
      {1500ms, "max-age=1"},
      {999ms, "max-age=0"},
      {0s, "max-age=0"},
      {-90s, "max-age=-90"},
      {-1500ms, "max-age=-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    test_support::ResponseRecorder w;
    addCacheControl(w, c.in);
    EXPECT_EQ(w.header().Values("Cache-Control"), std::vector<std::string>{std::string(c.want)});
  }
}

TEST(AddCacheControl, AddsRatherThanReplaces) {
  test_support::ResponseRecorder w;
  w.header().Set("Cache-Control", "no-transform");
  addCacheControl(w, 60s);
  EXPECT_EQ(w.header().Values("Cache-Control"),
            (std::vector<std::string>{"no-transform", "max-age=60"}));
}

}  // namespace
}  // namespace pelorid
