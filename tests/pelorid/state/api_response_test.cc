/*
 * Checks the helpers that write API answers: the cache lifetime header, the JSON error envelope
 * and the plain JSON reply. Each test passes a fresh recorder to a helper in place of a real
 * connection and then reads back the status, headers and body it took in.
 */
#include "pelorid/state/api_response.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/response_recorder.h"

namespace pelorid {
namespace {

using namespace std::chrono_literals;

// Truncation differs from rounding down below zero: -1500ms gives -1, not -2. Negative lifetimes
// are written as they are, not raised to 0.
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

TEST(WriteAPIError, AnswersWithTheErrorEnvelope) {
  test_support::ResponseRecorder w;
  writeAPIError(w, 400, "need url query parameter");
  EXPECT_EQ(w.code(), 400);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json");
  EXPECT_FALSE(w.sent_header().Has("Cache-Control"));
  EXPECT_EQ(w.body(), "{\"error\":\"need url query parameter\"}\n");
}

TEST(WriteAPIError, EscapesMarkupAndQuotes) {
  test_support::ResponseRecorder w;
  writeAPIError(w, 404, "<a href=\"x\">&</a>\xFF");
  EXPECT_EQ(w.body(),
            "{\"error\":\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\xEF\xBF\xBD\"}\n");
}

// The value is JSON text already, so it goes out unchanged apart from the added line end.
TEST(RenderJSONResponse, SendsStatusTypeAndValueWithALineEnd) {
  test_support::ResponseRecorder w;
  renderJSONResponse(w, 201, "{\"a\":[1,2]}");
  EXPECT_EQ(w.code(), 201);
  EXPECT_EQ(w.sent_header().Values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(w.body(), "{\"a\":[1,2]}\n");
}

}  // namespace
}  // namespace pelorid
