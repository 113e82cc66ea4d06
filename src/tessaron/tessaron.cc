#include "tessaron/tessaron.h"

#include <unistd.h>

#include <string_view>
#include <unordered_set>
#include <utility>

#include "tessaron/cache/cache_key.h"
#include "tessaron/cache/cache_loader.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/model/drop_reasons.h"
#include "tessaron/model/formats.h"
#include "tessaron/site_discovery.h"
#include "tessaron/tessaron_internal.h"

namespace tessaron {
namespace {

// 10 × 1024 × 1024 bytes.
constexpr std::int64_t kDefaultMaxResponseBodySize = 10485760;

}  // namespace

Tessaron::Tessaron(Settings settings)
    : fetcher_(std::make_shared<const GuardedFetcher>(
          settings.httpClient ? std::move(settings.httpClient) : NewDefaultHTTPClient(),
          settings.logger ? std::move(settings.logger) : NewDefaultLogger(STDOUT_FILENO),
          kDefaultMaxResponseBodySize)),
      defaultFormats_(DefaultFormats()),
      manifestIcons_(settings.manifestIcons),
      fetchIcons_(siteDiscovery(fetcher_, settings)),
      limits_(std::move(settings.discoveryLimits)) {
  if (settings.cacheSizeMiB) {
    // The Tessaron is neither copied nor moved and owns its cache: the pointer outlives every
    // load.
    ClientDiscovery admitted = [owner = this](SiteURL site, ClientReader client) {
      return owner->admittedDiscovery(std::move(site), std::move(client));
    };
    auto loader =
        std::make_shared<const CacheLoader>(settings.sharedCache, admitted, fetcher_->Log());
    iconCache_ = std::make_unique<const ResultCache>(
        *settings.cacheSizeMiB, std::move(loader), admitted, fetcher_->Log(),
        settings.now ? std::move(settings.now) : std::chrono::system_clock::now);
  }
}

std::shared_ptr<const Tessaron> New(const Options& options) {
  Settings settings;
  for (const auto& option : options) option->applyOption(settings);
  return std::make_shared<const Tessaron>(std::move(settings));
}

IconFinder Tessaron::NewIconFinder() const { return IconFinder(*this); }

IconCacheStats Tessaron::GetCacheStats() const {
  return iconCache_ ? iconCache_->Stats() : IconCacheStats{};
}

std::string Tessaron::CacheKey(const SiteURL& site) const {
  if (iconCache_) return iconCache_->Key(site);
  return cacheKey(std::chrono::system_clock::now(), site.String());
}

boost::asio::awaitable<KeptResult> Tessaron::find(SiteURL site, ClientReader client) const {
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  if (iconCache_) {
    auto cached = iconCache_->resultFromCache(std::move(site), std::move(client));
    co_return co_await std::move(cached);
  }
  auto discovery = admittedDiscovery(std::move(site), std::move(client));
  co_return Keep(co_await std::move(discovery));
}

boost::asio::awaitable<FetchResult> Tessaron::admittedDiscovery(SiteURL site,
                                                                ClientReader client) const {
  if (limits_) {
    auto admitting = limits_->Admit(site, client ? client() : std::string());
    std::optional<platform::Error> refused = co_await std::move(admitting);
    if (refused) co_return std::unexpected(std::move(*refused));
  }
  auto discovery = fetchIcons_(std::move(site));
  co_return co_await std::move(discovery);
}

std::optional<DiscoveryLimit> Tessaron::LimitOf(const platform::Error& error) const {
  if (!limits_) return std::nullopt;
  return limits_->LimitOf(error);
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
  // Points into the kept list, so sorting the pointers leaves the shared icons untouched.
  std::vector<const Icon*> accepted;
  accepted.reserve(icons_->size());
  for (const Icon& icon : *icons_) {
    if (wanted(icon.Format, FormatsAllowed, owner_->defaultFormats())) accepted.push_back(&icon);
  }
  if (const Icon* best = bestIconInSizeRange(std::move(accepted), range)) return *best;
  return std::nullopt;
}

std::vector<Icon> IconFinder::ReadySources(SizeRange range) const {
  std::vector<const Icon*> accepted;
  accepted.reserve(icons_->size());
  for (const Icon& icon : *icons_) {
    if (wanted(icon.Format, FormatsAllowed, owner_->defaultFormats())) accepted.push_back(&icon);
  }
  std::vector<Icon> sources;
  for (const Icon* icon : readySources(std::move(accepted), range)) sources.push_back(*icon);
  return sources;
}

std::string IconFinder::CacheKey(const SiteURL& site) const {
  return owner_->CacheKey(stripIfNecessary(site));
}

boost::asio::awaitable<std::optional<platform::Error>> IconFinder::Find(SiteURL site) {
  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto lookup = owner_->find(stripIfNecessary(std::move(site)), ClientAddress);
  KeptResult got = co_await std::move(lookup);
  if (!got) {
    icons_ = noIcons();
    candidates_ = noCandidates();
    limited_ = owner_->LimitOf(got.error());
    co_return std::move(got.error());
  }
  limited_.reset();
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

// Filters at each call, so a change to FormatsAllowed after a lookup takes effect without a new
// one.
std::vector<Icon> IconFinder::Icons() const {
  return discardUnwantedFormats(*icons_, FormatsAllowed, owner_->defaultFormats());
}

std::vector<CandidateOutcome> IconFinder::Dropped() const {
  std::unordered_set<std::string> accepted;
  for (const Icon& icon : *icons_) {
    if (wanted(icon.Format, FormatsAllowed, owner_->defaultFormats())) accepted.insert(icon.URL);
  }
  std::vector<CandidateOutcome> dropped;
  // A candidate with a reason keeps it; one without is listed only if no accepted icon has its
  // URL. With the default formats, a found "svg" icon is listed with kFormatNotRequested, while a
  // found "png" is left out.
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
