#include "tessaron/caching.h"

#include <cstdio>
#include <ctime>

#include "platform/cache/size.h"
#include "platform/json/writer.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/shared_cache.h"
#include "tessaron/tessaron.h"

namespace tessaron {

class cacheOption final : public Option {
 public:
  explicit cacheOption(std::int64_t s) : size(s) {}

  void applyOption(Tessaron& t) const override {
    const std::int64_t bytes = platform::cache::BytesFromMiB(size);
    const Tessaron* owner = &t;
    t.iconCache_ =
        std::make_shared<IconCache>("icons", bytes, [owner](SiteURLKey context, std::string key) {
          return owner->generatorFunc(std::move(context), std::move(key));
        });
  }

  std::int64_t size;
};

std::shared_ptr<const Option> WithCache(std::int64_t size) {
  return std::make_shared<const cacheOption>(size);
}

std::string resultJSON(const result& r) {
  platform::json::Writer w;
  w.BeginObject().Key("Icons").BeginArray();
  for (const Icon& icon : r.Icons) WriteJSON(w, icon);
  w.EndArray().Key("Error").String(r.Error);
  if (!r.Candidates.empty()) {
    w.Key("Candidates").BeginArray();
    for (const CandidateOutcome& c : r.Candidates) {
      w.BeginObject().Key("url").String(c.URL).Key("reason").String(c.Reason).EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

std::string cacheKey(std::chrono::system_clock::time_point now, const std::string& siteURL) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char date[32];
  std::snprintf(date, sizeof date, "%d-%02d-%02d-", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return date + siteURL;
}

boost::asio::awaitable<std::expected<platform::cache::Sized<result>, platform::Error>>
Tessaron::generatorFunc(SiteURLKey context, std::string key) const {
  FetchResult got;
  if (sharedCache_) {
    auto shared = sharedCache_->Load(std::move(key), std::move(context.siteURL), context.at,
                                     discovery_, logger_);
    got = co_await std::move(shared);
  } else {
    auto discovery = fetchIcons(std::move(context.siteURL));
    got = co_await std::move(discovery);
  }
  if (got.error) co_return std::unexpected(std::move(*got.error));
  auto stored =
      std::make_shared<result>(result{std::move(got.icons), "", std::move(got.candidates)});
  auto size = static_cast<std::int64_t>(resultJSON(*stored).size());
  co_return platform::cache::Sized<result>{std::move(stored), size};
}

boost::asio::awaitable<FetchResult> Tessaron::resultFromCache(std::string siteURL) const {
  if (!iconCache_) {
    auto discovery = fetchIcons(std::move(siteURL));
    co_return co_await std::move(discovery);
  }
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  const auto now = now_();
  auto lookup = iconCache_->Get(cacheKey(now, siteURL), SiteURLKey{siteURL, now});
  auto got = co_await std::move(lookup);
  if (got) {
    const result& r = **got;
    std::optional<platform::Error> error;
    if (!r.Error.empty()) error = platform::Error(r.Error);
    co_return FetchResult{r.Icons, std::move(error), r.Candidates};
  }
  logger_->LogError(platform::Error::Wrap("failed to get icon from cache", std::move(got.error())));
  auto discovery = fetchIcons(std::move(siteURL));
  co_return co_await std::move(discovery);
}

IconCacheStats Tessaron::GetCacheStats() const {
  IconCacheStats stats;
  if (!iconCache_) return stats;
  platform::cache::Stats s = iconCache_->CacheStats();
  return IconCacheStats{s.bytes, s.items, s.gets, s.hits, s.evictions};
}

}  // namespace tessaron
