// The request pipeline of the real binary: request log, per-route metrics, CORS.
#include <gtest/gtest.h>

#include <regex>

#include "support/pelorid_process.h"

namespace pelorid {

using namespace test_support;
namespace {

TEST(RequestLog, OneLinePerRequest) {
  RunningPelorid p;
  HttpRequest(p.port, "GET", "/up", {{"User-Agent", "curl/8.5.0"}});
  HttpRequest(p.port, "GET", "/up?x=1", {{"Referer", "https://r.example/"}});
  ASSERT_TRUE(p.process->WaitForOutput("/up?x=1"));
  std::string out = p.process->out();
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(server: \S+ \S+ GET /up 200 "curl/8\.5\.0"  \d+\.\d\dms 2\n)")))
      << out;
  // No user agent logs "" and the referer stands unquoted.
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"( GET /up\?x=1 200 "" https://r\.example/ \d+\.\d\dms 2\n)")))
      << out;
}

TEST(Metrics, ObservedPerRouteWithLabelRules) {
  RunningPelorid p(Env{{"DISABLE_BROWSE_PAGES", "true"}});
  HttpRequest(p.port, "GET", "/up");
  HttpRequest(p.port, "PROPFIND", "/up");
  HttpRequest(p.port, "Get", "/up");
  HttpRequest(p.port, "GET", "/nothing");
  Response m = HttpRequest(p.port, "GET", "/metrics");
  ASSERT_EQ(m.status, 200);
  EXPECT_NE(m.body.find(R"(request_duration_seconds_count{code="200",method="get",path="/up"} 1)"),
            std::string::npos)
      << m.body;
  EXPECT_NE(
      m.body.find(R"(request_duration_seconds_count{code="200",method="unknown",path="/up"} 2)"),
      std::string::npos)
      << m.body;
  // An unmatched path is logged but never measured, and neither is the metrics route.
  EXPECT_EQ(m.body.find("/nothing"), std::string::npos);
  EXPECT_EQ(m.body.find(R"(path="/metrics")"), std::string::npos);
  ASSERT_TRUE(p.process->WaitForOutput("GET /nothing 404"));
}

TEST(Cors, PreflightAndActualRequestsWithDefaults) {
  RunningPelorid p(Env{{"CORS_ENABLED", "true"}});
  EXPECT_NE(p.process->out().find("Enabling CORS middleware"), std::string::npos);

  Response pre =
      HttpRequest(p.port, "OPTIONS", "/up",
                  {{"Origin", "https://a.example"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.header.Get("access-control-allow-origin"), "*");
  EXPECT_EQ(pre.header.Get("access-control-allow-methods"), "GET");

  Response refused =
      HttpRequest(p.port, "OPTIONS", "/up",
                  {{"Origin", "https://a.example"}, {"Access-Control-Request-Method", "DELETE"}});
  EXPECT_EQ(refused.status, 204);
  EXPECT_FALSE(refused.header.Has("access-control-allow-origin"));
  EXPECT_FALSE(refused.header.Has("access-control-allow-methods"));

  Response actual = HttpRequest(p.port, "GET", "/up", {{"Origin", "https://a.example"}});
  EXPECT_EQ(actual.status, 200);
  EXPECT_EQ(actual.header.Get("access-control-allow-origin"), "*");
  EXPECT_EQ(actual.header.Get("vary"), "Origin");

  // Preflights are answered before the request log: only the actual GET was logged.
  ASSERT_TRUE(p.process->WaitForOutput("GET /up 200"));
  EXPECT_EQ(p.process->out().find("OPTIONS /up"), std::string::npos) << p.process->out();
}

TEST(Cors, ConfiguredOriginsAndOffSwitch) {
  {
    RunningPelorid p(Env{{"CORS_ENABLED", "true"},
                         {"CORS_ALLOWED_ORIGINS", "https://a.example,https://*.b.example"}});
    Response echoed = HttpRequest(p.port, "GET", "/up", {{"Origin", "https://x.b.example"}});
    EXPECT_EQ(echoed.header.Get("access-control-allow-origin"), "https://x.b.example");
    Response other = HttpRequest(p.port, "GET", "/up", {{"Origin", "https://c.example"}});
    EXPECT_FALSE(other.header.Has("access-control-allow-origin"));
  }
  {
    RunningPelorid p;  // CORS off: OPTIONS reaches the route like any method
    Response r =
        HttpRequest(p.port, "OPTIONS", "/up",
                    {{"Origin", "https://a.example"}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "OK");
    EXPECT_FALSE(r.header.Has("access-control-allow-origin"));
  }
}

}  // namespace
}  // namespace pelorid

namespace pelorid {
namespace {

// Every letter icon is measured under its route pattern; the bare subtree root is redirected.
TEST(LetterIcons, ServedMeasuredUnderTheirPatternAndRootRedirected) {
  RunningPelorid p;
  Response a = HttpRequest(p.port, "GET", "/lettericons/A.png");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header.Get("Content-Type"), "image/png");
  EXPECT_EQ(a.header.Get("Cache-Control"), "max-age=31536000");
  EXPECT_EQ(HttpRequest(p.port, "GET", "/lettericons/B-64.png").status, 200);

  Response bare = HttpRequest(p.port, "GET", "/lettericons");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.header.Get("Location"), "/lettericons/");
  Response root = HttpRequest(p.port, "GET", "/lettericons/");
  EXPECT_EQ(root.status, 400);
  EXPECT_EQ(root.body,
            "{\"error\":\"wrong format for lettericons/ path, must look like "
            "lettericons/M-144-EFC25D.png or M-EFC25D.svg\"}\n");

  std::string metrics = HttpRequest(p.port, "GET", "/metrics").body;
  EXPECT_NE(
      metrics.find(
          R"(request_duration_seconds_count{code="200",method="get",path="/lettericons/"} 2)"),
      std::string::npos)
      << metrics;
  EXPECT_NE(
      metrics.find(
          R"(request_duration_seconds_count{code="400",method="get",path="/lettericons/"} 1)"),
      std::string::npos);
}

}  // namespace
}  // namespace pelorid
