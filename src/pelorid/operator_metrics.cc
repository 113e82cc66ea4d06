#include "pelorid/operator_metrics.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "platform/metrics/metrics.h"
#include "platform/metrics/registry.h"
#include "render/pool/render_pool.h"
#include "tessaron/tessaron.h"

namespace pelorid {
namespace {

using platform::metrics::CounterVec;
using platform::metrics::Desc;
using platform::metrics::GaugeVec;
using platform::metrics::HistogramVec;
using platform::metrics::MetricFamily;
using platform::metrics::MetricType;

// A discovery is one page fetch and a round of parallel icon fetches, each within the client's
// 5-second limit, so most take well under a second and the slowest over 10.
constexpr std::array<double, 11> kDiscoveryBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2.5,
                                                      5,    7.5, 10,   15,  30};

// Unlabelled counters and gauges whose values come from one read of a statistics source per
// scrape, so that related values (hits and misses) agree with each other.
class statsCollector final : public platform::metrics::Collector {
 public:
  // `read` must return its values in the order of `descs`, because Collect pairs the two by index
  // alone.
  statsCollector(std::vector<Desc> descs, std::function<std::vector<double>()> read)
      : descs_(std::move(descs)), read_(std::move(read)) {}

  std::vector<Desc> Describe() const override { return descs_; }

  // Calls `read_` once and turns each value into a family of its own with a single sample. If the
  // two lists differ in length, the surplus is dropped: two descriptions and one value give only
  // the first family.
  void Collect(std::vector<MetricFamily>& out) const override {
    const std::vector<double> values = read_();
    for (std::size_t i = 0; i < descs_.size() && i < values.size(); ++i) {
      MetricFamily family{descs_[i].name, descs_[i].help, descs_[i].type, {}};
      family.metrics.push_back({{}, values[i], std::nullopt});
      out.push_back(std::move(family));
    }
  }

 private:
  std::vector<Desc> descs_;
  std::function<std::vector<double>()> read_;
};

Desc counter(std::string name, std::string help) {
  return Desc{std::move(name), std::move(help), MetricType::kCounter, {}};
}
Desc gauge(std::string name, std::string help) {
  return Desc{std::move(name), std::move(help), MetricType::kGauge, {}};
}

// Makes the counter family, fills a table with one counter per outcome, and returns an observer
// that indexes the table.
std::expected<tessaron::FetchObserver, platform::Error> registerFetchMetrics() {
  auto fetches = CounterVec::New(
      {"pelorid_fetches_total",
       "Outgoing fetches of pages and icons, by how they ended: answered, http_error (status 400 "
       "or more), timeout, refused (by the address guard), too_large (body over the cap), "
       "connection_failed or too_many_redirects."},
      {"outcome"});
  if (!fetches) return std::unexpected(fetches.error());
  // One series per outcome, made now: each exists from the start at 0, and counting needs no
  // lookup.
  std::array<std::shared_ptr<platform::metrics::Counter>, tessaron::kFetchOutcomes.size()>
      byOutcome;
  for (tessaron::FetchOutcome outcome : tessaron::kFetchOutcomes) {
    auto series = (*fetches)->WithLabelValues({tessaron::FetchOutcomeLabel(outcome)});
    if (!series) return std::unexpected(series.error());
    // The outcome's numeric value is its slot, here and in the observer below, so the enumerators
    // must run from 0 without reaching the size of kFetchOutcomes. A new outcome has to be added
    // to that list too, or its slot is missing or stays null.
    byOutcome[static_cast<std::size_t>(outcome)] = *series;
  }
  // Registered last, so the family enters the registry with all its series in place, and an error
  // above leaves it unregistered.
  if (auto ok = platform::metrics::DefaultRegistry().Register(*fetches); !ok) {
    return std::unexpected(ok.error());
  }
  // The closure copies the table of shared pointers, which keeps the counters alive after this
  // function returns.
  return [byOutcome](tessaron::FetchOutcome outcome) {
    byOutcome[static_cast<std::size_t>(outcome)]->Inc();
  };
}

// Builds both families first and registers them only when their series exist, then ties the two
// together in one observer: a start raises the gauge, a finish lowers it and records the time.
std::expected<tessaron::DiscoveryObserver, platform::Error> registerDiscoveryMetrics() {
  auto inFlight = GaugeVec::New(
      {"pelorid_discoveries_in_flight", "Discoveries of a site's icons running now."}, {});
  if (!inFlight) return std::unexpected(inFlight.error());
  auto duration = HistogramVec::New(
      {"pelorid_discovery_duration_seconds",
       "Time one discovery of a site's icons took: its page, its candidate icons and their "
       "analysis. Results served from the cache are not discoveries.",
       std::vector<double>(kDiscoveryBuckets.begin(), kDiscoveryBuckets.end())},
      {});
  if (!duration) return std::unexpected(duration.error());
  // Neither family has labels, so the empty value list names its only series. Asking for it here
  // also creates it before the first discovery.
  auto gauge = (*inFlight)->WithLabelValues({});
  auto histogram = (*duration)->WithLabelValues({});
  if (!gauge) return std::unexpected(gauge.error());
  if (!histogram) return std::unexpected(histogram.error());
  auto& registry = platform::metrics::DefaultRegistry();
  if (auto ok = registry.Register(*inFlight); !ok) return std::unexpected(ok.error());
  if (auto ok = registry.Register(*duration); !ok) return std::unexpected(ok.error());
  tessaron::DiscoveryObserver observer;
  // Each onStart needs exactly one onFinish, on failed discoveries too; a missing one would leave
  // the gauge too high for good.
  observer.onStart = [gauge = *gauge] { gauge->Inc(); };
  observer.onFinish = [gauge = *gauge, histogram = *histogram](std::chrono::duration<double> took) {
    gauge->Dec();
    // The duration type counts in seconds, the unit of the buckets: 250 ms is observed as 0.25.
    histogram->Observe(took.count());
  };
  return observer;
}

std::expected<std::function<void(tessaron::DiscoveryLimit::Which)>, platform::Error>
registerRefusalMetrics() {
  auto refused = CounterVec::New(
      {"pelorid_discoveries_refused_total",
       "New discoveries that a limit refused, by the limit: site (SITE_DISCOVERIES_PER_MINUTE) "
       "or client (CLIENT_DISCOVERIES_PER_MINUTE)."},
      {"limit"});
  if (!refused) return std::unexpected(refused.error());
  auto site = (*refused)->WithLabelValues({"site"});
  auto client = (*refused)->WithLabelValues({"client"});
  if (!site) return std::unexpected(site.error());
  if (!client) return std::unexpected(client.error());
  if (auto ok = platform::metrics::DefaultRegistry().Register(*refused); !ok) {
    return std::unexpected(ok.error());
  }
  return [site = *site, client = *client](tessaron::DiscoveryLimit::Which which) {
    (which == tessaron::DiscoveryLimit::Which::kSite ? site : client)->Inc();
  };
}

// The collector keeps only a reference to `cache` and stays in the registry after this returns, so
// the cache must outlive every later scrape.
std::expected<void, platform::Error> registerLetterIconMetrics(const RenderCache& cache) {
  // Every miss of the render cache draws the icon.
  auto collector = std::make_shared<const statsCollector>(
      std::vector<Desc>{
          counter("pelorid_lettericon_renders_total",
                  "Letter icons drawn because the cache of rendered icons did not hold them."),
          counter("pelorid_lettericon_render_cache_hits_total",
                  "Letter-icon requests answered from the cache of rendered icons."),
      },
      [&cache] {
        // One stats() call supplies both numbers. Misses come first because the renders counter is
        // described first; swapping either list alone would swap the two metrics.
        const RenderCache::Stats s = cache.stats();
        return std::vector<double>{static_cast<double>(s.misses), static_cast<double>(s.hits)};
      });
  return platform::metrics::DefaultRegistry().Register(collector);
}

}  // namespace

std::expected<OperatorObservers, platform::Error> registerOperatorMetrics(
    const RenderCache& letterIcons) {
  auto fetches = registerFetchMetrics();
  if (!fetches) return std::unexpected(fetches.error());
  auto discoveries = registerDiscoveryMetrics();
  if (!discoveries) return std::unexpected(discoveries.error());
  auto refusals = registerRefusalMetrics();
  if (!refusals) return std::unexpected(refusals.error());
  if (auto ok = registerLetterIconMetrics(letterIcons); !ok) return std::unexpected(ok.error());
  return OperatorObservers{std::move(*fetches), std::move(*discoveries), std::move(*refusals)};
}

// The read function shares ownership of `core`, so the core lives at least as long as the
// registered collector and a scrape can't find it gone.
std::expected<void, platform::Error> registerResultCacheMetrics(
    std::shared_ptr<const tessaron::Tessaron> core) {
  auto collector = std::make_shared<const statsCollector>(
      std::vector<Desc>{
          counter("pelorid_result_cache_hits_total",
                  "Lookups of a site's icons answered from the result cache."),
          counter("pelorid_result_cache_misses_total",
                  "Lookups of a site's icons that the result cache could not answer; each ran a "
                  "discovery or waited for one already running for the same site."),
          counter("pelorid_result_cache_evictions_total",
                  "Entries dropped from the result cache to keep it within its size."),
          gauge("pelorid_result_cache_entries", "Sites whose icons the result cache holds."),
          gauge("pelorid_result_cache_bytes",
                "Bytes the result cache holds: its keys and the stored results."),
      },
      [core = std::move(core)] {
        const tessaron::IconCacheStats s = core->GetCacheStats();
        // In the order of the descriptions above. Misses are not counted separately but derived
        // from the same snapshot: 10 gets with 7 hits report 3 misses.
        return std::vector<double>{static_cast<double>(s.Hits),
                                   static_cast<double>(s.Gets - s.Hits),
                                   static_cast<double>(s.Evictions), static_cast<double>(s.Items),
                                   static_cast<double>(s.Bytes)};
      });
  return platform::metrics::DefaultRegistry().Register(collector);
}

std::expected<void, platform::Error> registerRenderMetrics(
    std::shared_ptr<const render::RenderPool> pool, std::shared_ptr<const ReadyIconCache> answers) {
  auto collector = std::make_shared<const statsCollector>(
      std::vector<Desc>{
          counter("pelorid_renders_total", "Ready-made icons rendered by the render helpers."),
          counter("pelorid_render_failures_total",
                  "Sources the render helpers could not decode or render."),
          counter("pelorid_render_helper_faults_total",
                  "Renders lost to a helper that died or ran out of time; it was restarted."),
          counter("pelorid_render_timeouts_total",
                  "Renders whose helper was stopped at the deadline."),
          counter("pelorid_render_refused_total",
                  "Renders refused at once because the render queue was full (answered 503)."),
          counter("pelorid_render_helper_restarts_total", "Render helpers started again."),
          counter("pelorid_ready_icon_cache_hits_total",
                  "Ready-made icon requests answered from the cache of ready-made answers."),
          counter("pelorid_ready_icon_cache_misses_total",
                  "Ready-made icon requests that made their answer or waited for it being made."),
          gauge("pelorid_ready_icon_cache_entries", "Ready-made answers the cache holds."),
          gauge("pelorid_ready_icon_cache_bytes", "Bytes the cache of ready-made answers holds."),
      },
      [pool = std::move(pool), answers = std::move(answers)] {
        const render::PoolStats p = pool->Stats();
        const platform::cache::Stats a = answers->Stats();
        return std::vector<double>{
            static_cast<double>(p.rendered), static_cast<double>(p.failed),
            static_cast<double>(p.faults),   static_cast<double>(p.timeouts),
            static_cast<double>(p.refused),  static_cast<double>(p.restarts),
            static_cast<double>(a.hits),     static_cast<double>(a.gets - a.hits),
            static_cast<double>(a.items),    static_cast<double>(a.bytes)};
      });
  return platform::metrics::DefaultRegistry().Register(collector);
}

}  // namespace pelorid
