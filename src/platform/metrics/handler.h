#pragma once

#include <expected>

#include "platform/error/error.h"
#include "platform/http/handler.h"
#include "platform/metrics/registry.h"

namespace platform::metrics {

// Answers every request with the state of `registry` in the text exposition format
// ("Content-Type: text/plain; version=0.0.4; charset=utf-8"), gzip-compressed when the
// request's "Accept-Encoding" accepts gzip. `registry` must outlive the handler.
http::Handler HandlerFor(const Registry& registry);

// Wraps `next` so that its requests are counted in `registry`:
// "promhttp_metric_handler_requests_total" by status "code" and
// "promhttp_metric_handler_requests_in_flight". Fails when `registry` already has those
// families. `registry` must outlive the handler.
std::expected<http::Handler, Error> InstrumentMetricHandler(Registry& registry, http::Handler next);

// The exposition of the default registry, with its scrape counters in the default registry.
// Made on first call; later calls return the same handler. Safe for concurrent use.
http::Handler ExpositionHandler();

}  // namespace platform::metrics
