#include "platform/metrics/handler.h"

#include <zlib.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/metrics/metrics.h"
#include "platform/metrics/text_format.h"
#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace platform::metrics {
namespace {

using http::Request;
using http::ResponseWriter;

// The weight of one Accept-Encoding element: 1 without "q", nothing when "q" is malformed.
std::optional<double> weight(std::string_view params) {
  for (std::string_view param : text::SplitView(params, ';')) {
    std::string_view p = text::TrimAsciiBlank(param);
    if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || p[1] != '=') continue;
    std::string_view v = p.substr(2);
    double q = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), q);
    if (ec != std::errc() || end != v.data() + v.size() || q < 0 || q > 1) return std::nullopt;
    return q;
  }
  return 1.0;
}

// Whether the codings listed in Accept-Encoding let us answer with gzip: an explicit "gzip" (or
// its old alias "x-gzip") decides by its weight, otherwise "*" does; "q=0" refuses.
bool acceptsGzip(const Request& r) {
  std::optional<double> gzip, any;
  for (const std::string& value : r.header.Values("Accept-Encoding")) {
    for (std::string_view element : text::SplitView(value, ',')) {
      size_t semi = element.find(';');
      std::string_view coding = text::TrimAsciiBlank(element.substr(0, semi));
      auto q =
          weight(semi == std::string_view::npos ? std::string_view() : element.substr(semi + 1));
      if (!q) continue;
      if (text::EqualFoldAscii(coding, "gzip") || text::EqualFoldAscii(coding, "x-gzip")) {
        gzip = std::max(gzip.value_or(0), *q);
      } else if (coding == "*") {
        any = std::max(any.value_or(0), *q);
      }
    }
  }
  if (gzip) return *gzip > 0;
  return any && *any > 0;
}

struct DeflateEnd {
  void operator()(z_stream* z) const { deflateEnd(z); }
};

std::optional<std::string> gzipCompress(std::string_view data) {
  z_stream z{};
  // 15 + 16: the largest window, with a gzip header and trailer instead of zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::unique_ptr<z_stream, DeflateEnd> guard(&z);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // deflateBound leaves room for everything, so one call finishes the stream.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return std::nullopt;
  out.resize(z.total_out);
  return out;
}

boost::asio::awaitable<void> serveRegistry(const Registry* registry, ResponseWriter& w,
                                           Request& r) {
  std::string body = TextFormat(registry->Gather());
  w.header().Set("Content-Type", kTextContentType);
  w.header().Add("Vary", "Accept-Encoding");
  if (acceptsGzip(r)) {
    if (auto compressed = gzipCompress(body)) {
      w.header().Set("Content-Encoding", "gzip");
      body = std::move(*compressed);
    }
  }
  // A failed write means the client is gone; there is nobody left to tell.
  (void)w.Write(body);
  co_return;
}

// The scrape counters as one collector, so that they are registered together or not at all.
class ScrapeCollector final : public Collector {
 public:
  ScrapeCollector(std::shared_ptr<const Collector> a, std::shared_ptr<const Collector> b)
      : a_(std::move(a)), b_(std::move(b)) {}
  std::vector<Desc> Describe() const override {
    auto d = a_->Describe();
    for (auto& x : b_->Describe()) d.push_back(std::move(x));
    return d;
  }
  void Collect(std::vector<MetricFamily>& out) const override {
    a_->Collect(out);
    b_->Collect(out);
  }

 private:
  std::shared_ptr<const Collector> a_, b_;
};

struct Instrumented {
  http::Handler next;
  std::shared_ptr<CounterVec> total;
  std::shared_ptr<Gauge> in_flight;
};

boost::asio::awaitable<void> serveCounted(std::shared_ptr<const Instrumented> s, ResponseWriter& w,
                                          Request& r) {
  struct InFlight {
    Gauge& g;
    explicit InFlight(Gauge& gauge) : g(gauge) { g.Inc(); }
    ~InFlight() { g.Dec(); }
  } in_flight(*s->in_flight);
  http::StatusRecorder recorder(w);
  co_await s->next(recorder, r);
  if (w.aborted()) co_return;
  // A handler that writes nothing is answered 200.
  const int status = recorder.status() == 0 ? 200 : recorder.status();
  if (auto c = s->total->WithLabelValues({std::to_string(status)})) (*c)->Inc();
}

}  // namespace

http::Handler HandlerFor(const Registry& registry) {
  const Registry* reg = &registry;
  return [reg](ResponseWriter& w, Request& r) { return serveRegistry(reg, w, r); };
}

std::expected<http::Handler, Error> InstrumentMetricHandler(Registry& registry,
                                                            http::Handler next) {
  auto total = CounterVec::New(
      {"promhttp_metric_handler_requests_total", "Total number of scrapes by HTTP status code."},
      {"code"});
  auto in_flight = GaugeVec::New(
      {"promhttp_metric_handler_requests_in_flight", "Current number of scrapes being served."},
      {});
  if (!total) return std::unexpected(total.error());
  if (!in_flight) return std::unexpected(in_flight.error());
  // The usual outcomes are listed from the start, so a scraper sees them before they occur.
  for (std::string_view code : {"200", "500", "503"}) {
    if (auto c = (*total)->WithLabelValues({code}); !c) return std::unexpected(c.error());
  }
  auto gauge = (*in_flight)->WithLabelValues({});
  if (!gauge) return std::unexpected(gauge.error());
  if (auto ok = registry.Register(std::make_shared<ScrapeCollector>(*total, *in_flight)); !ok) {
    return std::unexpected(ok.error());
  }
  auto state = std::make_shared<const Instrumented>(
      Instrumented{std::move(next), std::move(*total), std::move(*gauge)});
  return [state](ResponseWriter& w, Request& r) { return serveCounted(state, w, r); };
}

http::Handler ExpositionHandler() {
  static const http::Handler handler = [] {
    http::Handler plain = HandlerFor(DefaultRegistry());
    auto counted = InstrumentMetricHandler(DefaultRegistry(), plain);
    // Another collector took the scrape counters' names: serve the metrics uncounted.
    return counted ? std::move(*counted) : plain;
  }();
  return handler;
}

}  // namespace platform::metrics
