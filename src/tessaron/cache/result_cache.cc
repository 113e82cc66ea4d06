#include "tessaron/cache/result_cache.h"

#include <utility>

#include "platform/cache/size.h"
#include "tessaron/cache/cache_loader.h"
#include "tessaron/fetch/logger.h"

namespace tessaron {

ResultCache::ResultCache(std::int64_t sizeMiB, std::shared_ptr<const CacheLoader> loader,
                         ClientDiscovery discover, std::shared_ptr<Logger> log,
                         std::function<std::chrono::system_clock::time_point()> now)
    : iconCache_(std::make_unique<IconCache>(
          "icons", platform::cache::BytesFromMiB(sizeMiB),
          [loader = std::move(loader)](SiteURLKey context, std::string key) {
            return loader->generatorFunc(std::move(context), std::move(key));
          })),
      discover_(std::move(discover)),
      log_(std::move(log)),
      now_(std::move(now)) {}

ResultCache::~ResultCache() = default;

boost::asio::awaitable<KeptResult> ResultCache::resultFromCache(SiteURL site,
                                                                ClientReader client) const {
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  const auto now = now_();
  auto lookup = iconCache_->Get(cacheKey(now, site.String()), SiteURLKey{site, now, client});
  auto got = co_await std::move(lookup);
  if (got) {
    std::shared_ptr<const result> r = *std::move(got);
    if (!r->Error.empty()) co_return std::unexpected(platform::Error(r->Error));
    // The icons and candidates stay in the stored result; the finder shares them with the
    // cache.
    std::shared_ptr<const std::vector<Icon>> icons(r, &r->Icons);
    std::shared_ptr<const std::vector<CandidateOutcome>> candidates(r, &r->Candidates);
    co_return KeptIcons{std::move(icons), std::move(candidates)};
  }
  // A refused discovery is no failure of the cache but the answer: trying once more would be
  // the very discovery the limit refused.
  if (IsDiscoveryLimit(got.error())) co_return std::unexpected(std::move(got.error()));
  log_->LogError(platform::Error::Wrap("failed to get icon from cache", std::move(got.error())));
  auto discovery = discover_(std::move(site), std::move(client));
  co_return Keep(co_await std::move(discovery));
}

std::string ResultCache::Key(const SiteURL& site) const { return cacheKey(now_(), site.String()); }

IconCacheStats ResultCache::Stats() const {
  platform::cache::Stats s = iconCache_->CacheStats();
  return IconCacheStats{s.bytes, s.items, s.gets, s.hits, s.evictions};
}

}  // namespace tessaron
