#include "tessaron/tessaron.h"

#include <unistd.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/url/url.h"
#include "tessaron/drop_reasons.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/pipeline/discovery.h"
#include "tessaron/tessaron_internal.h"

namespace tessaron {
namespace {

constexpr std::int64_t kDefaultMaxResponseBodySize = 10485760;

// The UTF-8 encodings of the non-ASCII characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool IsASCIISpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Removes Unicode white space from both ends. A space character is recognised only as a
// whole, well-formed sequence, so broken UTF-8 at an end stops the trimming.
std::string_view trimUnicodeSpace(std::string_view s) {
  for (bool again = true; again && !s.empty();) {
    again = false;
    if (IsASCIISpace(s.front())) {
      s.remove_prefix(1);
      again = true;
      continue;
    }
    for (std::string_view space : kWideSpaces) {
      if (s.starts_with(space)) {
        s.remove_prefix(space.size());
        again = true;
        break;
      }
    }
  }
  for (bool again = true; again && !s.empty();) {
    again = false;
    if (IsASCIISpace(s.back())) {
      s.remove_suffix(1);
      again = true;
      continue;
    }
    for (std::string_view space : kWideSpaces) {
      if (s.ends_with(space)) {
        s.remove_suffix(space.size());
        again = true;
        break;
      }
    }
  }
  return s;
}

// Runs `discovery` on `executor` and resumes the caller on its own executor with the result.
boost::asio::awaitable<FetchResult> discoverOn(boost::asio::any_io_executor executor,
                                               Discovery discovery, std::string siteURL) {
  auto run =
      boost::asio::co_spawn(executor, discovery(std::move(siteURL)), boost::asio::use_awaitable);
  co_return co_await std::move(run);
}

}  // namespace

std::shared_ptr<const Tessaron> New(const Options& options) {
  std::shared_ptr<Tessaron> t(new Tessaron());
  for (const auto& option : options) option->applyOption(*t);
  if (t->defaultFormats_.empty()) t->defaultFormats_ = {"gif", "ico", "jpg", "png"};
  if (t->maxResponseBodySize_ == 0) t->maxResponseBodySize_ = kDefaultMaxResponseBodySize;
  if (!t->httpClient_) t->httpClient_ = NewDefaultHTTPClient();
  if (!t->logger_) t->logger_ = NewDefaultLogger(STDOUT_FILENO);
  if (!t->discovery_) {
    // The Tessaron owns its discovery, so the pointer never outlives it.
    const Tessaron* self = t.get();
    t->discovery_ = [self](std::string siteURL) { return fetchIcons(*self, std::move(siteURL)); };
  }
  if (t->discoveryExecutor_) {
    t->discovery_ = [executor = *t->discoveryExecutor_,
                     discovery = std::move(t->discovery_)](std::string siteURL) {
      return discoverOn(executor, discovery, std::move(siteURL));
    };
  }
  return t;
}

IconFinder Tessaron::NewIconFinder() const { return IconFinder(*this); }

std::vector<Icon> Tessaron::discardUnwantedFormats(const std::vector<Icon>& icons,
                                                   const std::vector<std::string>& formats) const {
  const std::vector<std::string>& accepted = formats.empty() ? defaultFormats_ : formats;
  return filterIcons(
      icons, [&accepted](const Icon& icon) { return includesString(accepted, icon.Format); });
}

boost::asio::awaitable<FetchResult> IconFinder::FetchIcons(std::string site) {
  std::string url(trimUnicodeSpace(site));
  // Only the two web schemes, exactly as written, are taken as a URL; anything else, an
  // upper-case scheme included, is a host name.
  if (!url.starts_with("http:") && !url.starts_with("https:")) url.insert(0, "http://");
  url = stripIfNecessary(std::move(url));

  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto lookup = owner_->CacheEnabled() ? owner_->resultFromCache(std::move(url))
                                       : owner_->fetchIcons(std::move(url));
  FetchResult got = co_await std::move(lookup);
  icons_ = std::move(got.icons);
  candidates_ = std::move(got.candidates);
  co_return FetchResult{Icons(), std::move(got.error), candidates_};
}

std::vector<Icon> IconFinder::Icons() const {
  return owner_->discardUnwantedFormats(icons_, FormatsAllowed);
}

std::vector<CandidateOutcome> IconFinder::Dropped() const {
  std::unordered_set<std::string> accepted;
  for (const Icon& icon : Icons()) accepted.insert(icon.URL);
  std::vector<CandidateOutcome> dropped;
  for (const CandidateOutcome& c : candidates_) {
    if (!c.Reason.empty()) {
      dropped.push_back(c);
    } else if (!accepted.contains(c.URL)) {
      dropped.push_back({c.URL, std::string(drop_reason::kFormatNotRequested)});
    }
  }
  return dropped;
}

std::string IconFinder::stripIfNecessary(std::string url) const {
  const auto parsed = platform::url::Url::Parse(url);
  // A URL that does not parse is left for discovery to reject.
  if (!parsed) return url;
  const std::string host = parsed->HostAndPort();
  for (const std::string& entry : HostOnlyDomains) {
    if (entry == host || entry == "*") {
      std::string stripped(parsed->Scheme());
      stripped.append("://").append(host);
      return stripped;
    }
  }
  return url;
}

}  // namespace tessaron
