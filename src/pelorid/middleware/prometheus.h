#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/error/error.h"
#include "platform/http/handler.h"
#include "platform/metrics/metrics.h"

namespace pelorid {

// The "request_duration_seconds" histogram (labels "code", "method", "path"), made and
// registered with the default registry on first call, which belongs at process start (main or
// the first registerHandler). Later calls return the same result. Fails only when the default
// registry already has a family of that name. Safe for concurrent use.
const std::expected<std::shared_ptr<platform::metrics::HistogramVec>, platform::Error>&
requestDurationHistogram();

// The per-route metrics wrapper: serves with `next` and records the elapsed seconds in the
// histogram under "path" = `path` (the route pattern), the response status as "code" and the
// request method as "method". Aborted requests are not recorded. Fails when the histogram cannot
// be made or bound, which ends start-up.
std::expected<platform::http::Handler, platform::Error> newPrometheusHandler(
    std::string path, platform::http::Handler next);

}  // namespace pelorid
