#include "tessaron/caching.h"

#include <cstdio>
#include <ctime>

#include "platform/json/writer.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/shared_cache.h"
#include "tessaron/tessaron.h"

namespace tessaron {

namespace {

class cacheOption final : public Option {
 public:
  explicit cacheOption(std::int64_t size) : size_(size) {}
  void applyOption(Settings& s) const override { s.cacheSizeMiB = size_; }

 private:
  std::int64_t size_;
};

// What follows the icons in resultJSON: the error text, the candidates when there are any, and
// the closing brace.
void writeAfterIcons(platform::json::Writer& w, const result& r) {
  w.Key("Error").String(r.Error);
  if (!r.Candidates.empty()) {
    w.Key("Candidates").BeginArray();
    for (const CandidateOutcome& c : r.Candidates) {
      w.BeginObject().Key("url").String(c.URL).Key("reason").String(c.Reason).EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

std::shared_ptr<const Option> WithCache(std::int64_t size) {
  return std::make_shared<const cacheOption>(size);
}

std::string resultJSON(const result& r) {
  platform::json::Writer w;
  w.BeginObject().Key("Icons").BeginArray();
  for (const Icon& icon : r.Icons) WriteJSON(w, icon);
  w.EndArray();
  writeAfterIcons(w, r);
  return w.Take();
}

std::int64_t resultJSONSize(const result& r) {
  // Everything but the image bytes is written as usual: it is short. Each image adds
  // ,"ImageData":"<base64>" before its object's closing brace.
  constexpr std::int64_t kImageMember = std::string_view(R"(,"ImageData":"")").size();
  platform::json::Writer w;
  w.BeginObject().Key("Icons").BeginArray();
  std::int64_t images = 0;
  for (const Icon& icon : r.Icons) {
    if (icon.imageBytes().empty()) {
      WriteJSON(w, icon);
      continue;
    }
    Icon bare = icon;
    bare.ImageData.reset();
    WriteJSON(w, bare);
    images += kImageMember + static_cast<std::int64_t>((icon.imageBytes().size() + 2) / 3 * 4);
  }
  w.EndArray();
  writeAfterIcons(w, r);
  return static_cast<std::int64_t>(w.str().size()) + images;
}

std::string cacheKey(std::chrono::system_clock::time_point now, std::string_view siteURL) {
  // Every lookup needs the date, and localtime_r takes a process-wide lock: each thread keeps
  // the text of the last second it saw.
  struct DateOfSecond {
    std::time_t second = -1;
    char text[32] = {};
    int length = 0;
  };
  thread_local DateOfSecond cached;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  if (t != cached.second) {
    std::tm local{};
    localtime_r(&t, &local);
    cached.length = std::snprintf(cached.text, sizeof cached.text, "%d-%02d-%02d-",
                                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    cached.second = t;
  }
  std::string key;
  key.reserve(static_cast<std::size_t>(cached.length) + siteURL.size());
  key.append(cached.text, static_cast<std::size_t>(cached.length));
  key.append(siteURL);
  return key;
}

boost::asio::awaitable<std::expected<platform::cache::Sized<result>, platform::Error>>
Tessaron::generatorFunc(SiteURLKey context, std::string key) const {
  FetchResult got;
  if (sharedCache_) {
    auto shared = sharedCache_->Load(std::move(key), std::move(context.site), context.at,
                                     discovery_, fetcher_->Log());
    got = co_await std::move(shared);
  } else {
    auto discovery = fetchIcons(std::move(context.site));
    got = co_await std::move(discovery);
  }
  if (!got) co_return std::unexpected(std::move(got.error()));
  auto stored =
      std::make_shared<result>(result{std::move(got->icons), "", std::move(got->candidates)});
  const std::int64_t size = resultJSONSize(*stored);
  co_return platform::cache::Sized<result>{std::move(stored), size};
}

boost::asio::awaitable<Tessaron::FoundOrError> Tessaron::resultFromCache(SiteURL site) const {
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  const auto now = now_();
  auto lookup = iconCache_->Get(cacheKey(now, site.String()), SiteURLKey{site, now});
  auto got = co_await std::move(lookup);
  if (got) {
    std::shared_ptr<const result> r = *std::move(got);
    if (!r->Error.empty()) co_return std::unexpected(platform::Error(r->Error));
    // The icons and candidates stay in the stored result; the finder shares them with the
    // cache.
    std::shared_ptr<const std::vector<Icon>> icons(r, &r->Icons);
    std::shared_ptr<const std::vector<CandidateOutcome>> candidates(r, &r->Candidates);
    co_return Found{std::move(icons), std::move(candidates)};
  }
  fetcher_->Log()->LogError(
      platform::Error::Wrap("failed to get icon from cache", std::move(got.error())));
  auto discovery = fetchIcons(std::move(site));
  FetchResult fetched = co_await std::move(discovery);
  co_return shared(std::move(fetched));
}

IconCacheStats Tessaron::GetCacheStats() const {
  IconCacheStats stats;
  if (!iconCache_) return stats;
  platform::cache::Stats s = iconCache_->CacheStats();
  return IconCacheStats{s.bytes, s.items, s.gets, s.hits, s.evictions};
}

}  // namespace tessaron
