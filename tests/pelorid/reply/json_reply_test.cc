#include "pelorid/reply/json_reply.h"

#include <gtest/gtest.h>

#include "support/response_recorder.h"

namespace pelorid {
namespace {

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

TEST(RenderJSONResponse, SendsStatusTypeAndValueWithALineEnd) {
  test_support::ResponseRecorder w;
  renderJSONResponse(w, 201, "{\"a\":[1,2]}");
  EXPECT_EQ(w.code(), 201);
  EXPECT_EQ(w.sent_header().Values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(w.body(), "{\"a\":[1,2]}\n");
}

}  // namespace
}  // namespace pelorid
