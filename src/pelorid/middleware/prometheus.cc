#include "pelorid/middleware/prometheus.h"

#include <algorithm>
#include <chrono>

#include "platform/metrics/registry.h"

namespace pelorid {
namespace {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;
using platform::metrics::HistogramVec;

// The status as decimal text within 100..599, "200" for 0 (the handler sent nothing, so the
// server answers 200), "unknown" otherwise.
std::string codeLabel(int status) {
  if (status == 0) return "200";
  if (status >= 100 && status <= 599) return std::to_string(status);
  return "unknown";
}

// A standard method name written all in upper or all in lower case, in lower case; "unknown"
// for anything else, so that clients cannot grow the label set.
std::string_view methodLabel(std::string_view method) {
  static constexpr std::string_view kMethods[][2] = {
      {"GET", "get"},       {"PUT", "put"},         {"HEAD", "head"},       {"POST", "post"},
      {"DELETE", "delete"}, {"CONNECT", "connect"}, {"OPTIONS", "options"}, {"NOTIFY", "notify"},
      {"TRACE", "trace"},   {"PATCH", "patch"},
  };
  for (const auto& m : kMethods) {
    if (method == m[0] || method == m[1]) return m[1];
  }
  return "unknown";
}

struct measuredRoute {
  Handler next;
  // The histogram with "path" bound to the route's pattern.
  std::shared_ptr<HistogramVec> histogram;
};

boost::asio::awaitable<void> serveMeasured(std::shared_ptr<const measuredRoute> s,
                                           ResponseWriter& w, Request& r) {
  auto start = std::chrono::steady_clock::now();
  platform::http::StatusRecorder recorder(w);
  co_await s->next(recorder, r);
  if (w.aborted()) co_return;
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::string code = codeLabel(recorder.status());
  // The label values are valid by construction, so the lookup cannot fail.
  if (auto h = s->histogram->WithLabelValues({code, methodLabel(r.method)})) {
    (*h)->Observe(elapsed.count());
  }
}

}  // namespace

const std::expected<std::shared_ptr<HistogramVec>, platform::Error>& requestDurationHistogram() {
  static const auto histogram =
      []() -> std::expected<std::shared_ptr<HistogramVec>, platform::Error> {
    auto vec = HistogramVec::New({"request_duration_seconds",
                                  "A histogram of latencies for requests.",
                                  {0.25, 0.5, 1, 2.5, 5, 10}},
                                 {"code", "method", "path"});
    if (!vec) return std::unexpected(vec.error());
    if (auto ok = platform::metrics::DefaultRegistry().Register(*vec); !ok) {
      return std::unexpected(ok.error());
    }
    return *vec;
  }();
  return histogram;
}

std::expected<Handler, platform::Error> newPrometheusHandler(std::string path, Handler next) {
  const auto& histogram = requestDurationHistogram();
  if (!histogram) return std::unexpected(histogram.error());
  auto bound = (*histogram)->CurryWith({{"path", std::move(path)}});
  if (!bound) return std::unexpected(bound.error());
  auto state =
      std::make_shared<const measuredRoute>(measuredRoute{std::move(next), std::move(*bound)});
  return [state](ResponseWriter& w, Request& r) { return serveMeasured(state, w, r); };
}

}  // namespace pelorid
