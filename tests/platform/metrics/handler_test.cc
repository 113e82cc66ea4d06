#include "platform/metrics/handler.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/metrics/metrics.h"
#include "platform/metrics/text_format.h"
#include "support/fake_writer.h"
#include "support/response_recorder.h"

namespace platform::metrics {
namespace {

using http::Request;
using http::ResponseWriter;
using test_support::FakeWriter;

// What `h` answers to `r`.
FakeWriter serve(const http::Handler& h, Request r) {
  FakeWriter w;
  test_support::RunHandler(h, w, r);
  return w;
}

Request get(std::string accept_encoding = "") {
  Request r;
  r.method = "GET";
  r.target = r.path = "/metrics";
  // An empty argument leaves the header out altogether instead of sending an empty one.
  if (!accept_encoding.empty()) r.header.Set("Accept-Encoding", accept_encoding);
  return r;
}

std::string gunzip(std::string_view data) {
  z_stream z{};
  // 15 is the largest window size, and adding 16 makes zlib accept only a gzip wrapper, so raw
  // deflate data or a zlib stream is rejected.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<inflateInit2 failed>";
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  // inflate gives Z_OK while it makes progress. Input cut short ends in Z_BUF_ERROR, which leaves
  // the loop and is reported as corrupt.
  while (rc == Z_OK) {
    char buf[4096];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<corrupt gzip stream>";
}

class ExpositionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = CounterVec::New({"things_total", "Things."}, {"kind"});
    ASSERT_TRUE(c.has_value());
    // The child is made and counted after its vector is registered, so Gather has to read the live
    // series.
    ASSERT_TRUE(registry_.Register(*c).has_value());
    (*(*c)->WithLabelValues({"a"}))->Add(7);
  }
  Registry registry_;
};

TEST_F(ExpositionHandlerTest, ServesTheRegistryAsText) {
  FakeWriter w = serve(HandlerFor(registry_), get());
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.header_.Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_FALSE(w.header_.Has("Content-Encoding"));
  EXPECT_EQ(w.body, TextFormat(registry_.Gather()));
  EXPECT_NE(w.body.find("things_total{kind=\"a\"} 7\n"), std::string::npos) << w.body;
}

TEST_F(ExpositionHandlerTest, CompressesOnlyWhenGzipIsAccepted) {
  // Names match without regard to case or spaces, x-gzip counts as gzip, and a quality of 0 or one
  // that can't be parsed refuses.
  struct {
    const char* accept;
    bool gzip;
  } cases[] = {
      {"", false},
      {"gzip", true},
      {"deflate, GZIP;q=0.5", true},
      {"br,gzip ; q=1.0", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip;q=0.000, *", false},  // an explicit refusal beats the wildcard
      {"*;q=0", false},
      {"identity, deflate, br", false},
      {"gzipped", false},
      {"gzip;q=bogus", false},
  };
  std::string plain = TextFormat(registry_.Gather());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    FakeWriter w = serve(HandlerFor(registry_), get(c.accept));
    // Vary is due on plain answers too, or a cache could hand the compressed form to a client that
    // can't read it.
    EXPECT_EQ(w.header_.Get("Vary"), "Accept-Encoding");
    if (c.gzip) {
      EXPECT_EQ(w.header_.Get("Content-Encoding"), "gzip");
      EXPECT_EQ(gunzip(w.body), plain);
    } else {
      EXPECT_FALSE(w.header_.Has("Content-Encoding"));
      EXPECT_EQ(w.body, plain);
    }
  }
}

// The handler under test for the scrape counters: reports what the counters show while it
// runs, then answers with a chosen status.
boost::asio::awaitable<void> peekAndAnswer(const Registry* registry, int status, ResponseWriter& w,
                                           Request&) {
  w.WriteHeader(status);
  (void)w.Write(TextFormat(registry->Gather()));
  // Nothing is awaited here, so this line is what makes the function a coroutine.
  co_return;
}

TEST(InstrumentMetricHandler, CountsScrapesByCodeAndInFlight) {
  Registry registry;
  // The lambda holds this by reference, so changing it between scrapes changes the next answer.
  int status = 200;
  auto handler =
      InstrumentMetricHandler(registry, [&registry, &status](ResponseWriter& w, Request& r) {
        return peekAndAnswer(&registry, status, w, r);
      });
  ASSERT_TRUE(handler.has_value()) << handler.error().message();

  std::string first = serve(*handler, get()).body;
  // During the first scrape it is the one in flight, and no scrape has finished yet.
  EXPECT_NE(first.find("promhttp_metric_handler_requests_in_flight 1\n"), std::string::npos)
      << first;
  // The series for these codes must exist at 0 before any scrape has ended.
  for (const char* code : {"200", "500", "503"}) {
    EXPECT_NE(first.find("promhttp_metric_handler_requests_total{code=\"" + std::string(code) +
                         "\"} 0\n"),
              std::string::npos)
        << first;
  }
  status = 500;
  serve(*handler, get());
  // This scrape sees one 200 and one 500. It answers 500 as well, but its own count is added only
  // after its body has been gathered.
  std::string third = serve(*handler, get()).body;
  EXPECT_NE(third.find("promhttp_metric_handler_requests_total{code=\"200\"} 1\n"),
            std::string::npos)
      << third;
  EXPECT_NE(third.find("promhttp_metric_handler_requests_total{code=\"500\"} 1\n"),
            std::string::npos)
      << third;
  EXPECT_NE(TextFormat(registry.Gather()).find("promhttp_metric_handler_requests_in_flight 0\n"),
            std::string::npos);

  // The counters exist once per registry.
  EXPECT_FALSE(InstrumentMetricHandler(registry, HandlerFor(registry)).has_value());
}

TEST(ExpositionHandler, ServesTheDefaultRegistryWithItsScrapeCounters) {
  http::Handler h = ExpositionHandler();
  serve(h, get());
  // A second handler on the same registry must work too, although the scrape counters are
  // registered there already.
  std::string body = serve(ExpositionHandler(), get()).body;
  EXPECT_NE(body.find("# TYPE process_cpu_seconds_total counter\n"), std::string::npos) << body;
  // The value is left open, as it depends on what else has scraped the default registry in this
  // process.
  EXPECT_NE(body.find("promhttp_metric_handler_requests_total{code=\"200\"} "), std::string::npos)
      << body;
  EXPECT_NE(body.find("promhttp_metric_handler_requests_in_flight 1\n"), std::string::npos);
}

}  // namespace
}  // namespace platform::metrics
