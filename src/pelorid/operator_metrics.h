#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "pelorid/render_cache/ready_cache.h"
#include "pelorid/render_cache/render_cache.h"
#include "platform/error/error.h"
#include "tessaron/discovery_observer.h"
#include "tessaron/fetch/fetch_observer.h"
#include "tessaron/model/discovery_limit.h"

namespace tessaron {
class Tessaron;
}

namespace render {
class RenderPool;
}

namespace pelorid {

// What the core tells the metrics: how each outgoing fetch ended, each discovery, and each new
// discovery that a limit refused.
struct OperatorObservers {
  tessaron::FetchObserver fetches;
  tessaron::DiscoveryObserver discoveries;
  std::function<void(tessaron::DiscoveryLimit::Which)> refusals;
};

// Registers with the default registry, every series present from the start:
// "pelorid_fetches_total" by "outcome" (every outcome at 0), "pelorid_discoveries_in_flight",
// the histogram "pelorid_discovery_duration_seconds", "pelorid_discoveries_refused_total" by
// "limit" ("site", "client"), and "pelorid_lettericon_renders_total" and
// "pelorid_lettericon_render_cache_hits_total", read from `letterIcons` at each scrape.
// Returns the observers that move the first four. Fails when a name is taken already.
std::expected<OperatorObservers, platform::Error> registerOperatorMetrics(
    const RenderCache& letterIcons);

// Registers the result cache's "pelorid_result_cache_hits_total", "..._misses_total",
// "..._evictions_total", "..._entries" and "..._bytes", read from the statistics of `core`'s
// cache at each scrape (all 0 while the cache is off). Fails when a name is taken already.
std::expected<void, platform::Error> registerResultCacheMetrics(
    std::shared_ptr<const tessaron::Tessaron> core);

// Registers the ready-made icons' series, read at each scrape: of `pool`,
// "pelorid_renders_total" (images rendered), "pelorid_render_failures_total" (sources the
// helpers could not render), "pelorid_render_helper_faults_total" (jobs lost to a helper that
// died or ran out of time), "pelorid_render_timeouts_total" (of those, out of time),
// "pelorid_render_refused_total" (queue full) and "pelorid_render_helper_restarts_total"; of
// `answers`, "pelorid_ready_icon_cache_hits_total", "..._misses_total", "..._entries" and
// "..._bytes". Both must outlive the registry's use. Fails when a name is taken already.
std::expected<void, platform::Error> registerRenderMetrics(
    std::shared_ptr<const render::RenderPool> pool, std::shared_ptr<const ReadyIconCache> answers);

}  // namespace pelorid
