#include "pelorid/middleware/pipeline.h"

#include <gtest/gtest.h>

#include "script_handler.h"
#include "support/captured_log.h"
#include "support/fake_writer.h"
#include "support/response_recorder.h"

namespace pelorid {
namespace {

using platform::http::Request;
using test_support::CapturedLog;
using test_support::FakeWriter;
using test_support::scripted;

// Both tests send this same request, so only the CORS setting decides its fate.
Request preflight() {
  Request r;
  r.method = "OPTIONS";
  r.target = r.path = "/up";
  r.header.Set("Origin", "https://a.example");
  r.header.Set("Access-Control-Request-Method", "GET");
  return r;
}

TEST(HttpHandler, CorsSitsOutsideTheRequestLogger) {
  CapturedLog log;
  int routed = 0;
  auto h = httpHandler(log.log(), CorsOptions{}, scripted({{0, "OK"}}, &routed));
  EXPECT_EQ(log.contents(), "Enabling CORS middleware\n");

  // A preflight is answered by CORS alone: not routed, not logged.
  FakeWriter pw;
  Request pr = preflight();
  test_support::RunHandler(h, pw, pr);
  EXPECT_EQ(pw.status, 204);
  EXPECT_EQ(routed, 0);
  EXPECT_EQ(log.contents(), "Enabling CORS middleware\n");

  FakeWriter w;
  Request r;
  r.method = "GET";
  r.target = r.path = "/up";
  r.header.Set("Origin", "https://a.example");
  test_support::RunHandler(h, w, r);
  EXPECT_EQ(routed, 1);
  EXPECT_EQ(w.header_.Get("Access-Control-Allow-Origin"), "*");
  EXPECT_TRUE(log.contents().starts_with("Enabling CORS middleware\nGET /up 200 \"\"  "))
      << log.contents();
}

TEST(HttpHandler, WithoutCorsOptionsReachTheRouterAndTheLog) {
  CapturedLog log;
  int routed = 0;
  auto h = httpHandler(log.log(), std::nullopt, scripted({{0, "OK"}}, &routed));
  FakeWriter w;
  Request r = preflight();
  test_support::RunHandler(h, w, r);
  EXPECT_EQ(routed, 1);
  EXPECT_EQ(w.status, 200);
  EXPECT_FALSE(w.header_.Has("Vary"));
  EXPECT_TRUE(log.contents().starts_with("OPTIONS /up 200 \"\"  ")) << log.contents();
}

}  // namespace
}  // namespace pelorid
