/*
 * Checks the text made from gathered metrics, first by exact comparison for a private registry,
 * then for single numbers, and last by letting promtool judge the default registry. Samples are
 * changed through WithLabelValues, Gather collects them and TextFormat renders the result, so
 * every change has to come before Gather. The last test leaves its histogram in DefaultRegistry,
 * so that family name must stay unique in the process.
 */
#include "platform/metrics/text_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/metrics/handler.h"
#include "platform/metrics/metrics.h"
#include "platform/metrics/registry.h"
#include "support/promtool.h"
#include "support/required_tool.h"

namespace platform::metrics {
namespace {

TEST(TextFormat, WritesFamiliesSamplesAndHistograms) {
  Registry r;
  auto c = CounterVec::New({"requests_total", "Requests by path.\nWith \\ and \"."}, {"path"});
  // With an empty help text the expected output has a TYPE line but no HELP line, and without
  // labels the sample has no braces.
  auto g = GaugeVec::New({"temperature", ""}, {});
  auto h = HistogramVec::New({"latency_seconds", "Latency.", {0.25, 1}}, {"code"});
  ASSERT_TRUE(c && g && h);
  // The order here differs from the expected text, which is sorted by family name: latency,
  // requests, temperature.
  for (auto col : std::initializer_list<std::shared_ptr<const Collector>>{*c, *g, *h}) {
    ASSERT_TRUE(r.Register(col).has_value());
  }
  (*(*c)->WithLabelValues({"a\"b\\c\nd"}))->Add(3);
  (*(*g)->WithLabelValues({}))->Set(-1.5);
  auto ok = *(*h)->WithLabelValues({"200"});
  // Buckets are cumulative: 0.1 counts under 0.25, 0.5 first under 1, and 3 only under +Inf, which
  // gives 1, 2 and 3. The sum is 0.1 + 0.5 + 3 = 3.6.
  ok->Observe(0.1);
  ok->Observe(0.5);
  ok->Observe(3);

  EXPECT_EQ(TextFormat(r.Gather()),
            "# HELP latency_seconds Latency.\n"
            "# TYPE latency_seconds histogram\n"
            "latency_seconds_bucket{code=\"200\",le=\"0.25\"} 1\n"
            "latency_seconds_bucket{code=\"200\",le=\"1\"} 2\n"
            "latency_seconds_bucket{code=\"200\",le=\"+Inf\"} 3\n"
            "latency_seconds_sum{code=\"200\"} 3.6\n"
            "latency_seconds_count{code=\"200\"} 3\n"
            // HELP escapes backslash and line end but leaves the quote alone.
            "# HELP requests_total Requests by path.\\nWith \\\\ and \".\n"
            "# TYPE requests_total counter\n"
            "requests_total{path=\"a\\\"b\\\\c\\nd\"} 3\n"
            "# TYPE temperature gauge\n"
            "temperature -1.5\n");
}

TEST(TextFormat, FormatsFloatsToReadBackExactly) {
  struct {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {2.5, "2.5"},
      {10, "10"},
      {0.1, "0.1"},
      {1712345678.91, "1712345678.91"},
      {1e-9, "1e-09"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Compares text, not numbers, because NaN is unequal even to itself. The digits are the fewest
    // that read back to the same double, so 0.1 does not show its binary remainder.
    EXPECT_EQ(FormatFloat(c.in), c.want);
  }
}

TEST(TextFormat, PromtoolAcceptsTheDefaultRegistry) {
  REQUIRE_TOOL(std::filesystem::exists(test_support::kPromtool), "promtool is not installed");
  // What a scrape of a running service shows: process metrics, scrape counters and a
  // labelled histogram with awkward label values.
  ASSERT_TRUE(ExpositionHandler());
  auto h = HistogramVec::New({"exposition_test_seconds", "Latencies.", {0.25, 0.5, 1}},
                             {"code", "method", "path"});
  ASSERT_TRUE(h.has_value());
  ASSERT_TRUE(DefaultRegistry().Register(*h).has_value());
  (*(*h)->WithLabelValues({"200", "get", "/up"}))->Observe(0.3);
  (*(*h)->WithLabelValues({"404", "unknown", "/\"quoted\"\\path\n"}))->Observe(12);
  std::string text = TextFormat(DefaultRegistry().Gather());
  EXPECT_NE(text.find("process_resident_memory_bytes "), std::string::npos) << text;
  // No request is served in this test, so the series for code 200 has to exist without one. Its
  // value is left open.
  EXPECT_NE(text.find("promhttp_metric_handler_requests_total{code=\"200\"} "), std::string::npos)
      << text;
  EXPECT_TRUE(test_support::PromtoolAccepts(text)) << text;
  // The checker itself must catch a broken exposition, or the check above proves nothing.
  EXPECT_FALSE(test_support::PromtoolAccepts(text + "broken{a=\"1\" 1\n"));
}

}  // namespace
}  // namespace platform::metrics
