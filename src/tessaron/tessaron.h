#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaron/cache/result_cache.h"
#include "tessaron/discovery_limits.h"
#include "tessaron/icon_download.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/icon.h"
#include "tessaron/model/site_url.h"
#include "tessaron/options.h"
#include "tessaron/select/select.h"

namespace tessaron {

class GuardedFetcher;
class IconFinder;

// The long-lived core object: holds the fetcher (HTTP client, fetch logger, body cap), the
// discovery of a site, the optional result cache and the default formats. Made once by New and
// only read afterwards, so it is safe for concurrent use by any number of finders.
class Tessaron {
 public:
  // Builds the core from `settings` as the options left them, filling what they left unset (see
  // New). Finders refer to it, so it is neither copied nor moved.
  explicit Tessaron(Settings settings);
  Tessaron(const Tessaron&) = delete;
  Tessaron& operator=(const Tessaron&) = delete;

  // True when a result cache was configured.
  bool CacheEnabled() const { return iconCache_ != nullptr; }

  // A new finder with empty FormatsAllowed and HostOnlyDomains and no icons. It refers to this
  // Tessaron, which must outlive it.
  IconFinder NewIconFinder() const;

  // The fetcher every discovery goes through. Never null.
  const std::shared_ptr<const GuardedFetcher>& fetcher() const { return fetcher_; }

  // Downloads one icon at `url` (an icon's URL, or any URL a client names for one) through the
  // fetcher: the address guard, the user agent, the time limit, the redirect check, the fetch
  // log and the body cap all apply. The body is read only for a final status in 200..299 and
  // then measured like a discovered icon. Errors: the fetch's (a URL that does not parse, a
  // refused host, the time limit, a connection failure) and the body read's ("body too large",
  // the time limit); another status is no error but a download without bytes. Resumes on the
  // caller's executor. Thread-safe.
  boost::asio::awaitable<std::expected<IconDownload, platform::Error>> DownloadIcon(
      std::string url) const;
  const std::vector<std::string>& defaultFormats() const { return defaultFormats_; }
  // True when discovery also takes the icons of the page's web app manifest.
  bool manifestIcons() const { return manifestIcons_; }

  // Counters of the result cache (all zero when it is off).
  IconCacheStats GetCacheStats() const;

  // The key under which the result cache keeps `site` (as the finder normalised it) now: the
  // local date and the site URL. An answer made from the site's icons may be kept under it for
  // as long as the result cache keeps them. Thread-safe.
  std::string CacheKey(const SiteURL& site) const;

  // The icons of a site as the finder normalised it: from the result cache when there is one
  // (cache/result_cache.cc), else from one discovery (site_discovery.cc); or the discovery's
  // error, or the refusal of a discovery limit (IsDiscoveryLimit) for `client`, whose new
  // discoveries count against its limit (read only for a new discovery). Resumes on the
  // caller's executor.
  boost::asio::awaitable<KeptResult> find(SiteURL site, ClientReader client = {}) const;

  // The limit that `error` (of find) names, with the time until it admits discoveries again;
  // none for any other error, and always none without limits.
  std::optional<DiscoveryLimit> LimitOf(const platform::Error& error) const;

 private:
  // One discovery of `site` when the limits admit it for `client`, else the limit's refusal:
  // what every miss of the cache (or every lookup without one) runs.
  boost::asio::awaitable<FetchResult> admittedDiscovery(SiteURL site, ClientReader client) const;

  std::shared_ptr<const GuardedFetcher> fetcher_;
  std::vector<std::string> defaultFormats_;
  bool manifestIcons_ = false;
  // One discovery of a site, as a miss of the cache (or every lookup without one) runs it.
  Discovery fetchIcons_;
  std::shared_ptr<const DiscoveryLimits> limits_;  // null: new discoveries are not limited
  std::unique_ptr<const ResultCache> iconCache_;   // null when caching is off
};

// Builds the Tessaron: applies `options` in order, then fills what they left unset: the
// formats "gif", "ico", "jpg", "png", a body cap of 10485760 bytes, the default HTTP client
// and the default fetch logger on standard output. Cannot fail.
std::shared_ptr<const Tessaron> New(const Options& options = {});

// Finds the icons of one site on behalf of one request. Not safe for concurrent use.
class IconFinder {
 public:
  // A finder with empty FormatsAllowed and HostOnlyDomains and no icons, for `owner`, which must
  // outlive it. Tessaron::NewIconFinder makes one.
  explicit IconFinder(const Tessaron& owner) : owner_(&owner) {}

  // Formats the caller accepts, compared exactly; empty means the owner's default formats.
  std::vector<std::string> FormatsAllowed;
  // Hosts (with port, as written in the URL) whose URLs are cut down to scheme and host before
  // fetching; "*" matches every host.
  std::vector<std::string> HostOnlyDomains;
  // The IP address of the client the lookups are made for, as text, read only when a new
  // discovery is to count against that client's limit (model/discovery.h); it must stay callable
  // until the lookups have finished. Empty, or giving "": no client's limit applies.
  ClientReader ClientAddress;

  // Applies HostOnlyDomains to `site` and discovers the site's icons. Keeps every icon found,
  // replacing those of an earlier call (a failed lookup keeps none), and returns Icons() and the
  // candidates, or discovery's error unchanged (for a site that does not parse, the URL
  // parser's). The finder must stay alive until the returned coroutine has finished.
  boost::asio::awaitable<FetchResult> FetchIcons(SiteURL site);
  // FetchIcons of SiteURL::Read(site): trims Unicode white space, puts "http://" in front
  // unless it starts with "http:" or "https:".
  boost::asio::awaitable<FetchResult> FetchIcons(std::string site);

  // FetchIcons without the list: keeps the icons and returns only discovery's error. For
  // callers that go on with IconInSizeRange or MainColorForIcons, so that a cached answer costs
  // no copy of the site's icons.
  boost::asio::awaitable<std::optional<platform::Error>> Find(SiteURL site);

  // Copies of the kept icons whose format is accepted, in their order.
  std::vector<Icon> Icons() const;

  // When the last lookup found nothing because a discovery limit refused the new discovery it
  // needed: which limit, and when to try again. Such a lookup keeps no icons and is no answer to
  // keep as final: the site may well have icons.
  std::optional<DiscoveryLimit> Limited() const { return limited_; }

  // Every candidate of the last FetchIcons that is not among Icons(), in candidate order, with
  // why: the reason discovery dropped it, or "format not requested" for an icon whose format
  // is not accepted. Empty after a failed discovery.
  std::vector<CandidateOutcome> Dropped() const;

  // The accepted icon that best fits `range` (as IconInSizeRange over Icons() picks it), or
  // none. Copies that one icon only.
  std::optional<Icon> IconInSizeRange(SizeRange range) const;
  // The main colour of every kept icon, whatever FormatsAllowed says, or none; icons of an
  // opt-in format (tessaron/model/formats.h) take part only when FormatsAllowed names it.
  std::optional<platform::image::Rgba> MainColorForIcons() const {
    return tessaron::MainColorForIcons(*icons_, FormatsAllowed);
  }
  // The same with the opt-in formats that `optedIn` names, for a finder whose FormatsAllowed
  // is not the request's own list.
  std::optional<platform::image::Rgba> MainColorForIcons(
      const std::vector<std::string>& optedIn) const {
    return tessaron::MainColorForIcons(*icons_, optedIn);
  }

  // Copies of the accepted icons that a ready-made image for `range` is made from, best first
  // (readySources over Icons()); the copies share the image bytes.
  std::vector<Icon> ReadySources(SizeRange range) const;

  // The result cache's key (Tessaron::CacheKey) of `site` with HostOnlyDomains applied, as
  // FetchIcons would look it up now.
  std::string CacheKey(const SiteURL& site) const;

 private:
  // `site` reduced to scheme "://" host when its host is listed in HostOnlyDomains.
  SiteURL stripIfNecessary(SiteURL site) const;

  // The lists of a finder that has found nothing, one pair for every finder: a finder is made
  // per request.
  static const std::shared_ptr<const std::vector<Icon>>& noIcons();
  static const std::shared_ptr<const std::vector<CandidateOutcome>>& noCandidates();

  const Tessaron* owner_;
  // Every icon of the last lookup, unfiltered; shared with the result cache.
  std::shared_ptr<const std::vector<Icon>> icons_ = noIcons();
  // Every candidate of the last lookup with why it was dropped, if it was.
  std::shared_ptr<const std::vector<CandidateOutcome>> candidates_ = noCandidates();
  std::optional<DiscoveryLimit> limited_;
};

}  // namespace tessaron
