#include "pelorid/shared_cache.h"

#include "platform/metrics/metrics.h"
#include "platform/metrics/registry.h"
#include "platform/redis/client.h"
#include "tessaron/cache/shared_cache.h"

namespace pelorid {
namespace {

using platform::metrics::CounterVec;
using platform::metrics::GaugeVec;

// The single unlabelled series of each metric, shared with the callbacks that outlive this setup.
struct redisMetrics {
  std::shared_ptr<platform::metrics::Gauge> up;
  std::shared_ptr<platform::metrics::Counter> errors;
};

std::expected<redisMetrics, platform::Error> registerRedisMetrics() {
  auto up =
      GaugeVec::New({"pelorid_redis_up", "1 when Redis answered the last call, 0 otherwise."}, {});
  if (!up) return std::unexpected(up.error());
  auto errors = CounterVec::New(
      {"pelorid_redis_errors_total",
       "Calls to Redis that failed or got no answer, and stored values that did not decode."},
      {});
  if (!errors) return std::unexpected(errors.error());
  // The series exist from the start, so that a scrape before the first call shows them.
  auto upSeries = (*up)->WithLabelValues({});
  auto errorSeries = (*errors)->WithLabelValues({});
  if (!upSeries) return std::unexpected(upSeries.error());
  if (!errorSeries) return std::unexpected(errorSeries.error());
  // Both series were made above, so an error there leaves the process-wide registry untouched. If
  // the second registration fails, the first remains.
  auto& registry = platform::metrics::DefaultRegistry();
  if (auto ok = registry.Register(*up); !ok) return std::unexpected(ok.error());
  if (auto ok = registry.Register(*errors); !ok) return std::unexpected(ok.error());
  return redisMetrics{*upSeries, *errorSeries};
}

}  // namespace

std::expected<SharedRedis, platform::Error> connectSharedRedis(platform::redis::Endpoint redis) {
  auto metrics = registerRedisMetrics();
  if (!metrics) return std::unexpected(metrics.error());

  platform::redis::ClientOptions client;
  client.endpoint = std::move(redis);
  client.onAvailability = [up = metrics->up](bool answered) { up->Set(answered ? 1 : 0); };
  return SharedRedis{std::make_shared<platform::redis::Client>(std::move(client)),
                     [errors = metrics->errors] { errors->Inc(); }};
}

std::shared_ptr<const tessaron::Option> sharedCacheOption(const SharedRedis& redis) {
  tessaron::SharedCacheOptions shared;
  shared.onFailure = redis.onFailure;
  return tessaron::WithSharedCache(
      std::make_shared<const tessaron::SharedCache>(redis.client, std::move(shared)));
}

}  // namespace pelorid
