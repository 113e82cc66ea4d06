// The operator's metrics of the real binary: the result cache, discoveries, outgoing fetches by
// outcome and letter icons move as a fixture site is discovered, and the whole exposition passes
// promtool's checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"
#include "support/promtool.h"
#include "support/required_tool.h"

namespace pelorid {

using namespace test_support;
namespace {

using namespace std::chrono_literals;

// A site on 127.0.0.1 whose page links one good icon, one that answers too late, and one on
// 127.0.0.2, which the guard refuses; the three default icon paths answer 404.
class Site : public test_support::Site {
 public:
  Site() : test_support::Site(Serve) {}
  std::string Named() const { return Host(); }

 private:
  static test_support::Reply Serve(const test_support::Site& site, const test_support::Request& r) {
    if (r.target == "/") {
      const std::string refused = "http://127.0.0.2:" + std::to_string(site.port()) + "/i.png";
      return {.headers = {{"Content-Type", "text/html"}},
              .body = R"(<link rel="icon" href="/icons/32.png">)"
                      R"(<link rel="icon" href="/icons/slow.png">)"
                      R"(<link rel="icon" href=")" +
                      refused + R"(">)"};
    }
    if (r.target == "/icons/32.png") return {.body = test_support::Png(32, 32)};
    // Past the client's 5-second limit.
    if (r.target == "/icons/slow.png") {
      return {.body = test_support::Png(16, 16), .headerDelay = 7s};
    }
    return {.status = 404, .body = "not found"};
  }
};

// The value of the series written exactly as `series` (name and labels), or nullopt.
std::optional<double> Value(const std::string& exposition, const std::string& series) {
  const std::string start = "\n" + series + " ";
  const auto at = exposition.find(start);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(exposition.substr(at + start.size()));
}

// A GET that may take as long as a discovery that waits out the client's limit.
Response SlowGet(unsigned short port, const std::string& target) {
  test_support::RawConnection connection(port, 30s);
  if (!connection.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) {
    return {};
  }
  auto answers = test_support::ParseResponses(connection.ReadResponses(1));
  return answers.empty() ? Response{} : answers.front();
}

std::string Fetches(const std::string& outcome) {
  return "pelorid_fetches_total{outcome=\"" + outcome + "\"}";
}

TEST(OperatorMetrics, MoveWithDiscoveriesFetchesAndLetterIcons) {
  Site site;
  RunningPelorid p(Env{{"ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32"}});
  auto scrape = [&] { return HttpRequest(p.port, "GET", "/metrics").body; };

  // Every series exists before anything happened.
  std::string m = scrape();
  for (const char* outcome : {"answered", "http_error", "timeout", "refused", "too_large",
                              "connection_failed", "too_many_redirects"}) {
    EXPECT_EQ(Value(m, Fetches(outcome)), 0.0) << outcome << "\n" << m;
  }
  for (const char* series :
       {"pelorid_result_cache_hits_total", "pelorid_result_cache_misses_total",
        "pelorid_result_cache_evictions_total", "pelorid_result_cache_entries",
        "pelorid_result_cache_bytes", "pelorid_discoveries_in_flight",
        "pelorid_discovery_duration_seconds_count", "pelorid_lettericon_renders_total",
        "pelorid_lettericon_render_cache_hits_total",
        "pelorid_discoveries_refused_total{limit=\"site\"}",
        "pelorid_discoveries_refused_total{limit=\"client\"}"}) {
    EXPECT_EQ(Value(m, series), 0.0) << series << "\n" << m;
  }

  // A miss: one discovery, which fetches the page and five candidates.
  const std::string target = "/allicons.json?url=" + site.Named();
  Response first = SlowGet(p.port, target);
  ASSERT_EQ(first.status, 200) << first.body;
  m = scrape();
  EXPECT_EQ(Value(m, "pelorid_result_cache_misses_total"), 1.0) << m;
  EXPECT_EQ(Value(m, "pelorid_result_cache_hits_total"), 0.0);
  EXPECT_EQ(Value(m, "pelorid_result_cache_entries"), 1.0);
  EXPECT_GT(Value(m, "pelorid_result_cache_bytes").value_or(0), 0.0);
  EXPECT_EQ(Value(m, "pelorid_discovery_duration_seconds_count"), 1.0);
  // The late icon held the discovery for the client's whole limit.
  EXPECT_GE(Value(m, "pelorid_discovery_duration_seconds_sum").value_or(0), 5.0);
  EXPECT_EQ(Value(m, "pelorid_discovery_duration_seconds_bucket{le=\"1\"}"), 0.0);
  EXPECT_EQ(Value(m, "pelorid_discoveries_in_flight"), 0.0);
  EXPECT_EQ(Value(m, Fetches("answered")), 2.0) << m;    // the page and 32.png
  EXPECT_EQ(Value(m, Fetches("http_error")), 3.0) << m;  // the default paths
  EXPECT_EQ(Value(m, Fetches("timeout")), 1.0) << m;
  EXPECT_EQ(Value(m, Fetches("refused")), 1.0) << m;
  EXPECT_EQ(Value(m, Fetches("connection_failed")), 0.0) << m;

  // A hit: no discovery, no fetch.
  ASSERT_EQ(HttpRequest(p.port, "GET", target).status, 200);
  const std::string before = m;
  m = scrape();
  EXPECT_EQ(Value(m, "pelorid_result_cache_hits_total"), 1.0) << m;
  EXPECT_EQ(Value(m, "pelorid_result_cache_misses_total"), 1.0);
  EXPECT_EQ(Value(m, "pelorid_discovery_duration_seconds_count"), 1.0);
  EXPECT_EQ(Value(m, Fetches("answered")), Value(before, Fetches("answered")));

  // A letter icon is drawn once, then served from the render cache.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HttpRequest(p.port, "GET", "/lettericons/M-64-EFC25D.png").status, 200);
  }
  m = scrape();
  EXPECT_EQ(Value(m, "pelorid_lettericon_renders_total"), 1.0) << m;
  EXPECT_EQ(Value(m, "pelorid_lettericon_render_cache_hits_total"), 1.0) << m;

  REQUIRE_TOOL(std::filesystem::exists(test_support::kPromtool), "promtool is not installed");
  EXPECT_TRUE(test_support::PromtoolAccepts(m)) << m;
}

}  // namespace
}  // namespace pelorid
