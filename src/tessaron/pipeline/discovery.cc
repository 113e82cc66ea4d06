#include "tessaron/pipeline/discovery.h"

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tessaron/model/drop_reasons.h"
#include "tessaron/model/sorting.h"
#include "tessaron/pipeline/download.h"
#include "tessaron/pipeline/fetch_manifest.h"
#include "tessaron/scan/scan.h"

namespace tessaron {
namespace {

// Appends each of `more`, in order, that `list` does not hold yet.
void appendNew(std::vector<std::string>& list, std::vector<std::string> more) {
  std::unordered_set<std::string> held(list.begin(), list.end());
  for (std::string& url : more) {
    if (held.insert(url).second) list.push_back(std::move(url));
  }
}

// What rejectBrokenIcons drops: a failure, or an image of one pixel or less either way.
bool isBroken(const Icon& icon) { return icon.Error || icon.Width <= 1 || icon.Height <= 1; }

}  // namespace

boost::asio::awaitable<FetchResult> fetchIcons(std::shared_ptr<const Fetcher> fetcher,
                                               std::string siteURL, bool discardImageBytes,
                                               bool manifestIcons) {
  auto site = platform::url::Url::Parse(siteURL);
  if (!site) co_return std::unexpected(std::move(site.error()));
  auto discovery =
      fetchIcons(std::move(fetcher), *std::move(site), discardImageBytes, manifestIcons);
  co_return co_await std::move(discovery);
}

boost::asio::awaitable<FetchResult> fetchIcons(std::shared_ptr<const Fetcher> fetcher,
                                               platform::url::Url siteURL, bool discardImageBytes,
                                               bool manifestIcons) {
  // Awaitables are made before they are awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = fetchHTML(fetcher, siteURL);
  auto page = co_await std::move(fetch);

  std::expected<std::vector<std::string>, platform::Error> candidates;
  std::string manifest;
  if (!page) {
    // Whatever kept the page from being read, the default paths may still serve icons; the
    // page's own error is of no further use.
    candidates = defaultIconURLs(siteURL);
  } else if (auto links = scanPage(page->url, page->html)) {
    candidates = std::move(links->icons);
    if (manifestIcons) manifest = std::move(links->manifest);
  } else {
    candidates = std::unexpected(std::move(links.error()));
  }
  if (!candidates) co_return std::unexpected(std::move(candidates.error()));
  std::vector<std::string> urls = std::move(*candidates);

  // A manifest that cannot be used takes away nothing but its own icons; it is reported
  // where they would have been.
  std::optional<CandidateOutcome> unreadableManifest;
  if (!manifest.empty()) {
    auto readManifest = fetchManifestIcons(fetcher, manifest);
    auto declared = co_await std::move(readManifest);
    if (declared) {
      appendNew(urls, std::move(*declared));
    } else {
      unreadableManifest =
          CandidateOutcome{manifest, std::string(drop_reason::kManifestUnreadable)};
    }
  }

  std::vector<CandidateOutcome> outcomes;
  outcomes.reserve(urls.size() + 1);
  for (const std::string& url : urls) outcomes.push_back({url, ""});
  if (unreadableManifest) outcomes.push_back(*std::move(unreadableManifest));

  auto download = fetchAllCandidates(std::move(fetcher), std::move(urls), discardImageBytes);
  std::vector<DownloadedCandidate> downloaded = co_await std::move(download);
  // Downloads arrive in order of completion; each candidate URL is listed once.
  std::unordered_map<std::string, std::string> reasons;
  std::vector<Icon> icons;
  for (DownloadedCandidate& d : downloaded) {
    std::string reason = std::move(d.reason);
    if (reason.empty() && isBroken(d.icon)) {
      reason = d.icon.Error ? drop_reason::kConnectionFailed : drop_reason::kTooSmall;
    }
    if (reason.empty()) {
      icons.push_back(std::move(d.icon));
    } else {
      reasons.emplace(std::move(d.icon.URL), std::move(reason));
    }
  }
  for (CandidateOutcome& outcome : outcomes) {
    if (auto found = reasons.find(outcome.URL); found != reasons.end() && outcome.Reason.empty()) {
      outcome.Reason = found->second;
    }
  }
  sortIcons(icons, true);
  co_return FoundIcons{std::move(icons), std::move(outcomes)};
}

std::vector<Icon> rejectBrokenIcons(std::vector<Icon> icons) {
  std::erase_if(icons, isBroken);
  return icons;
}

}  // namespace tessaron
