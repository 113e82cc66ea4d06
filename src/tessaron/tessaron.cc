#include "tessaron/tessaron.h"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/cache/size.h"
#include "tessaron/discovery_observer.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/model/drop_reasons.h"
#include "tessaron/pipeline/discovery.h"
#include "tessaron/tessaron_internal.h"

namespace tessaron {
namespace {

constexpr std::int64_t kDefaultMaxResponseBodySize = 10485760;

// Runs `discovery` on `executor` and resumes the caller on its own executor with the result.
boost::asio::awaitable<FetchResult> discoverOn(boost::asio::any_io_executor executor,
                                               Discovery discovery, SiteURL site) {
  auto run =
      boost::asio::co_spawn(executor, discovery(std::move(site)), boost::asio::use_awaitable);
  co_return co_await std::move(run);
}

// The pipeline for `site`; a site that does not parse fails with the parser's error before
// anything is fetched.
boost::asio::awaitable<FetchResult> discoverSite(std::shared_ptr<const Fetcher> fetcher,
                                                 SiteURL site, bool discardImageBytes,
                                                 bool manifestIcons) {
  if (!site.URL()) co_return std::unexpected(site.URL().error());
  auto discovery =
      tessaron::fetchIcons(std::move(fetcher), *site.URL(), discardImageBytes, manifestIcons);
  co_return co_await std::move(discovery);
}

}  // namespace

Tessaron::Tessaron(Settings settings)
    : fetcher_(std::make_shared<const GuardedFetcher>(
          settings.httpClient ? std::move(settings.httpClient) : NewDefaultHTTPClient(),
          settings.logger ? std::move(settings.logger) : NewDefaultLogger(STDOUT_FILENO),
          kDefaultMaxResponseBodySize)),
      sharedCache_(std::move(settings.sharedCache)),
      defaultFormats_{"gif", "ico", "jpg", "png"},
      manifestIcons_(settings.manifestIcons),
      discovery_(std::move(settings.discovery)) {
  if (settings.now) now_ = std::move(settings.now);
  if (!discovery_) {
    discovery_ = [fetcher = fetcher_, discard = settings.discardImageBytes,
                  manifest = manifestIcons_](SiteURL site) {
      return discoverSite(fetcher, std::move(site), discard, manifest);
    };
  }
  if (settings.discoveryObserver) {
    discovery_ = observedDiscovery(std::move(discovery_), settings.discoveryObserver);
  }
  if (settings.discoveryExecutor) {
    discovery_ = [executor = *settings.discoveryExecutor, discovery = std::move(discovery_)](
                     SiteURL site) { return discoverOn(executor, discovery, std::move(site)); };
  }
  if (settings.cacheSizeMiB) {
    // The Tessaron owns its cache, so the loader's pointer never outlives it.
    const Tessaron* owner = this;
    iconCache_ = std::make_shared<IconCache>(
        "icons", platform::cache::BytesFromMiB(*settings.cacheSizeMiB),
        [owner](SiteURLKey context, std::string key) {
          return owner->generatorFunc(std::move(context), std::move(key));
        });
  }
}

std::shared_ptr<const Tessaron> New(const Options& options) {
  Settings settings;
  for (const auto& option : options) option->applyOption(settings);
  return std::make_shared<const Tessaron>(std::move(settings));
}

IconFinder Tessaron::NewIconFinder() const { return IconFinder(*this); }

Tessaron::FoundOrError Tessaron::shared(FetchResult fetched) {
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  return Found{
      std::make_shared<const std::vector<Icon>>(std::move(fetched->icons)),
      std::make_shared<const std::vector<CandidateOutcome>>(std::move(fetched->candidates))};
}

boost::asio::awaitable<Tessaron::FoundOrError> Tessaron::find(SiteURL site) const {
  if (CacheEnabled()) {
    auto cached = resultFromCache(std::move(site));
    co_return co_await std::move(cached);
  }
  auto discovery = fetchIcons(std::move(site));
  FetchResult fetched = co_await std::move(discovery);
  co_return shared(std::move(fetched));
}

boost::asio::awaitable<FetchResult> IconFinder::FetchIcons(std::string site) {
  auto fetch = FetchIcons(SiteURL::Read(site));
  co_return co_await std::move(fetch);
}

boost::asio::awaitable<FetchResult> IconFinder::FetchIcons(SiteURL site) {
  auto find = Find(std::move(site));
  std::optional<platform::Error> error = co_await std::move(find);
  if (error) co_return std::unexpected(std::move(*error));
  co_return FoundIcons{Icons(), *candidates_};
}

std::optional<Icon> IconFinder::IconInSizeRange(SizeRange range) const {
  std::vector<const Icon*> accepted;
  accepted.reserve(icons_->size());
  for (const Icon& icon : *icons_) {
    if (wanted(icon.Format, FormatsAllowed, owner_->defaultFormats())) accepted.push_back(&icon);
  }
  if (const Icon* best = bestIconInSizeRange(std::move(accepted), range)) return *best;
  return std::nullopt;
}

boost::asio::awaitable<std::optional<platform::Error>> IconFinder::Find(SiteURL site) {
  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto lookup = owner_->find(stripIfNecessary(std::move(site)));
  Tessaron::FoundOrError got = co_await std::move(lookup);
  if (!got) {
    icons_ = noIcons();
    candidates_ = noCandidates();
    co_return std::move(got.error());
  }
  icons_ = std::move(got->icons);
  candidates_ = std::move(got->candidates);
  co_return std::nullopt;
}

const std::shared_ptr<const std::vector<Icon>>& IconFinder::noIcons() {
  static const auto none = std::make_shared<const std::vector<Icon>>();
  return none;
}

const std::shared_ptr<const std::vector<CandidateOutcome>>& IconFinder::noCandidates() {
  static const auto none = std::make_shared<const std::vector<CandidateOutcome>>();
  return none;
}

std::vector<Icon> IconFinder::Icons() const {
  return discardUnwantedFormats(*icons_, FormatsAllowed, owner_->defaultFormats());
}

std::vector<CandidateOutcome> IconFinder::Dropped() const {
  std::unordered_set<std::string> accepted;
  for (const Icon& icon : *icons_) {
    if (wanted(icon.Format, FormatsAllowed, owner_->defaultFormats())) accepted.insert(icon.URL);
  }
  std::vector<CandidateOutcome> dropped;
  for (const CandidateOutcome& c : *candidates_) {
    if (!c.Reason.empty()) {
      dropped.push_back(c);
    } else if (!accepted.contains(c.URL)) {
      dropped.push_back({c.URL, std::string(drop_reason::kFormatNotRequested)});
    }
  }
  return dropped;
}

SiteURL IconFinder::stripIfNecessary(SiteURL site) const {
  // A URL that does not parse is left for discovery to reject.
  if (!site.URL()) return site;
  const std::string host = site.URL()->HostAndPort();
  for (const std::string& entry : HostOnlyDomains) {
    if (entry == host || entry == "*") return site.SchemeAndHost();
  }
  return site;
}

}  // namespace tessaron
