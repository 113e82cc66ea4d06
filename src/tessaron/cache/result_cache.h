#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cache/group.h"
#include "tessaron/cache/cache_key.h"
#include "tessaron/cache/stored_result.h"
#include "tessaron/model/discovery.h"
#include "tessaron/model/discovery_limit.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/site_url.h"

namespace tessaron {

class CacheLoader;
class Logger;

// The in-process level: stored results by key (local date and site), bounded by bytes.
class IconCache : public platform::cache::Group<result, SiteURLKey> {
 public:
  using Group::Group;
};

// Counters of the result cache, in this order.
struct IconCacheStats {
  std::int64_t Bytes = 0;
  std::int64_t Items = 0;
  std::int64_t Gets = 0;
  std::int64_t Hits = 0;
  std::int64_t Evictions = 0;
};

// The result cache: a site's icons kept in memory for the local day, within a byte bound. A
// miss runs the loader once for all concurrent callers of its key. Safe for concurrent use.
class ResultCache {
 public:
  // Keeps at most `sizeMiB` MiB (nothing when it is 0 or less; concurrent misses still share
  // one load). `discover` runs a discovery outside the cache when a load failed; `log` hears of
  // such failures; `now` dates the keys.
  ResultCache(std::int64_t sizeMiB, std::shared_ptr<const CacheLoader> loader,
              ClientDiscovery discover, std::shared_ptr<Logger> log,
              std::function<std::chrono::system_clock::time_point()> now);
  ~ResultCache();

  // The icons of `site`: stored ones, shared and not copied, or those of one load, whose
  // discovery is made on behalf of `client` (read only then). When the load
  // fails, the failure is logged ("failed to get icon from cache: <why>") and discovery runs once
  // more outside the cache, whose outcome is returned; a limit's refusal (IsDiscoveryLimit) is
  // returned as it is. Resumes on the caller's executor; the cache must outlive the returned
  // coroutine.
  boost::asio::awaitable<KeptResult> resultFromCache(SiteURL site, ClientReader client = {}) const;

  IconCacheStats Stats() const;

  // The key `site` is kept under now (cacheKey of the cache's clock and the site URL).
  std::string Key(const SiteURL& site) const;

 private:
  std::unique_ptr<IconCache> iconCache_;
  ClientDiscovery discover_;
  std::shared_ptr<Logger> log_;
  std::function<std::chrono::system_clock::time_point()> now_;
};

}  // namespace tessaron
