#include "tessaron/cache/cache_loader.h"

#include <utility>

#include "tessaron/cache/shared_cache.h"

namespace tessaron {

CacheLoader::CacheLoader(std::shared_ptr<const SharedCache> shared, ClientDiscovery discover,
                         std::shared_ptr<Logger> log)
    : shared_(std::move(shared)), discover_(std::move(discover)), log_(std::move(log)) {}

boost::asio::awaitable<std::expected<platform::cache::Sized<result>, platform::Error>>
CacheLoader::generatorFunc(SiteURLKey context, std::string key) const {
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  FetchResult got;
  if (shared_) {
    // Another instance's result costs no discovery; only the one this instance runs counts.
    Discovery forClient = [discover = discover_, client = std::move(context.client)](SiteURL site) {
      return discover(std::move(site), client);
    };
    auto load = shared_->Load(std::move(key), std::move(context.site), context.at,
                              std::move(forClient), log_);
    got = co_await std::move(load);
  } else {
    auto discovery = discover_(std::move(context.site), std::move(context.client));
    got = co_await std::move(discovery);
  }
  if (!got) co_return std::unexpected(std::move(got.error()));
  auto stored =
      std::make_shared<result>(result{std::move(got->icons), "", std::move(got->candidates)});
  const std::int64_t size = resultJSONSize(*stored);
  co_return platform::cache::Sized<result>{std::move(stored), size};
}

}  // namespace tessaron
