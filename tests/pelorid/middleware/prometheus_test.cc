#include "pelorid/middleware/prometheus.h"

#include <gtest/gtest.h>

#include "platform/metrics/registry.h"
#include "platform/metrics/text_format.h"
#include "script_handler.h"
#include "support/fake_writer.h"
#include "support/response_recorder.h"

namespace pelorid {
namespace {

using platform::http::Request;
using platform::metrics::DefaultRegistry;
using platform::metrics::HistogramData;
using platform::metrics::LabelPair;
using platform::metrics::Metric;
using test_support::FakeWriter;
using test_support::scripted;
using test_support::Step;

// Every series of the request histogram under `path`. Each test uses paths of its own, so the
// shared default registry shows only its own observations.
std::vector<Metric> seriesUnder(std::string_view path) {
  std::vector<Metric> out;
  for (const auto& f : DefaultRegistry().Gather()) {
    if (f.name != "request_duration_seconds") continue;
    for (const auto& m : f.metrics) {
      // The index relies on the label order code, method, path, which the label test below also
      // expects. The size check comes first, so a series with fewer labels is never indexed past
      // its end.
      if (m.labels.size() == 3 && m.labels[2].name == "path" && m.labels[2].value == path) {
        out.push_back(m);
      }
    }
  }
  return out;
}

void run(const platform::http::Handler& h, std::string method) {
  FakeWriter w;
  Request r;
  r.method = std::move(method);
  r.target = r.path = "/";
  test_support::RunHandler(h, w, r);
}

TEST(PrometheusHandler, LabelsCodeAndMethod) {
  // Methods count in all upper or all lower case, so "GET" and "get" both give "get" while "Get"
  // gives "unknown". Codes 100 and 599 keep their number; 99, 600 and 999 fall outside and become
  // "unknown". A step with status 0 writes a body without a header call, which counts as 200.
  struct {
    std::string method;
    std::vector<Step> steps;
    std::string code, methodLabel;
  } cases[] = {
      {"GET", {{0, "OK"}}, "200", "get"},
      {"get", {{302, ""}, {0, "<a>"}}, "302", "get"},
      {"Get", {{200, ""}}, "200", "unknown"},
      {"PROPFIND", {{207, ""}}, "207", "unknown"},
      {"DELETE", {{100, ""}}, "100", "delete"},
      {"patch", {{599, ""}}, "599", "patch"},
      {"NOTIFY", {}, "200", "notify"},  // nothing sent: the server answers 200
      {"OPTIONS", {{999, ""}}, "unknown", "options"},
      {"TRACE", {{600, ""}}, "unknown", "trace"},
      {"CONNECT", {{99, ""}}, "unknown", "connect"},
      {"", {{404, ""}}, "404", "unknown"},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string path = "/labels/" + std::to_string(i++);
    SCOPED_TRACE(path + " " + c.method);
    auto h = newPrometheusHandler(path, scripted(c.steps));
    ASSERT_TRUE(h.has_value()) << h.error().message();
    run(*h, c.method);
    auto series = seriesUnder(path);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].labels, (std::vector<LabelPair>{
                                    {"code", c.code}, {"method", c.methodLabel}, {"path", path}}));
    ASSERT_TRUE(series[0].histogram.has_value());
    EXPECT_EQ(series[0].histogram->count, 1u);
  }
}

TEST(PrometheusHandler, CountsUnderTheRoutePatternAndSkipsAborted) {
  int calls = 0;
  auto letters = newPrometheusHandler("/route-test/", scripted({{0, "png"}}, &calls));
  auto aborting = newPrometheusHandler("/route-test/aborted", scripted({{0, "x"}}, &calls, true));
  ASSERT_TRUE(letters && aborting);
  for (const char* target : {"/route-test/A.png", "/route-test/B-64.png"}) {
    FakeWriter w;
    Request r;
    r.method = "GET";
    r.target = r.path = target;
    test_support::RunHandler(*letters, w, r);
    EXPECT_EQ(w.body, "png") << "the wrapper must pass the answer through";
  }
  run(*aborting, "GET");
  EXPECT_EQ(calls, 3);
  auto series = seriesUnder("/route-test/");
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].histogram->count, 2u);
  EXPECT_TRUE(seriesUnder("/route-test/aborted").empty());
}

TEST(PrometheusHandler, HistogramHasTheFixedShape) {
  const auto& h = requestDurationHistogram();
  ASSERT_TRUE(h.has_value()) << h.error().message();
  // Compares the addresses of the two results, not their contents, so a second histogram of the
  // same shape would fail.
  EXPECT_EQ(h->get(), requestDurationHistogram()->get()) << "made once";
  auto wrapped = newPrometheusHandler("/shape", scripted({{0, "OK"}}));
  ASSERT_TRUE(wrapped.has_value());
  run(*wrapped, "GET");
  std::string text = platform::metrics::TextFormat(DefaultRegistry().Gather());
  EXPECT_NE(text.find("# HELP request_duration_seconds A histogram of latencies for requests.\n"
                      "# TYPE request_duration_seconds histogram\n"),
            std::string::npos)
      << text;
  // Exactly the fixed bounds, in order, then "+Inf" holding the one observation.
  std::string labels = "{code=\"200\",method=\"get\",path=\"/shape\"";
  std::string bucket = "request_duration_seconds_bucket" + labels + ",le=\"";
  std::vector<std::string> bounds;
  std::string lastLine;
  // Walks the bucket lines of this one series. Moving on to the end of the line keeps the search
  // from finding the same line again, and lastLine is left holding the final bucket.
  for (size_t at = 0; (at = text.find(bucket, at)) != std::string::npos;) {
    size_t end = text.find('\n', at);
    lastLine = text.substr(at, end - at);
    bounds.push_back(
        lastLine.substr(bucket.size(), lastLine.find('"', bucket.size()) - bucket.size()));
    at = end;
  }
  EXPECT_EQ(bounds, (std::vector<std::string>{"0.25", "0.5", "1", "2.5", "5", "10", "+Inf"}));
  EXPECT_TRUE(lastLine.ends_with("\"} 1")) << lastLine;
  EXPECT_NE(text.find("request_duration_seconds_count" + labels + "} 1\n"), std::string::npos);
}

}  // namespace
}  // namespace pelorid
