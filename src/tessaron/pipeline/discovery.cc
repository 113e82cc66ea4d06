#include "tessaron/pipeline/discovery.h"

#include <expected>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tessaron/pipeline/download.h"
#include "tessaron/pipeline/manifest.h"
#include "tessaron/pipeline/sorting.h"
#include "tessaron/scan/scan.h"
#include "tessaron/tessaron.h"

namespace tessaron {
namespace {

// Appends each of `more`, in order, that `list` does not hold yet.
void appendNew(std::vector<std::string>& list, std::vector<std::string> more) {
  std::unordered_set<std::string> held(list.begin(), list.end());
  for (std::string& url : more) {
    if (held.insert(url).second) list.push_back(std::move(url));
  }
}

}  // namespace

boost::asio::awaitable<FetchResult> fetchIcons(const Tessaron& t, std::string siteURL) {
  // Awaitables are made before they are awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = fetchHTML(t.httpClient(), t.logger(), t.maxResponseBodySize(), siteURL);
  auto page = co_await std::move(fetch);

  std::expected<std::vector<std::string>, platform::Error> candidates;
  std::string manifest;
  if (!page) {
    // Whatever kept the page from being read, the default paths may still serve icons; the
    // page's own error is of no further use.
    candidates = defaultIconURLs(siteURL);
  } else if (auto links = scanPage(page->url, page->html)) {
    candidates = std::move(links->icons);
    if (t.manifestIcons()) manifest = std::move(links->manifest);
  } else {
    candidates = std::unexpected(std::move(links.error()));
  }
  if (!candidates) co_return FetchResult{{}, std::move(candidates.error())};
  if (!manifest.empty()) {
    auto readManifest = fetchManifestIcons(t, std::move(manifest));
    auto declared = co_await std::move(readManifest);
    // A manifest that cannot be used takes away nothing but its own icons.
    if (declared) appendNew(*candidates, std::move(*declared));
  }

  auto download = fetchAllIcons(t, std::move(*candidates));
  std::vector<Icon> downloaded = co_await std::move(download);
  std::vector<Icon> icons = rejectBrokenIcons(std::move(downloaded));
  sortIcons(icons, true);
  co_return FetchResult{std::move(icons), std::nullopt};
}

std::vector<Icon> rejectBrokenIcons(std::vector<Icon> icons) {
  std::erase_if(icons,
                [](const Icon& icon) { return icon.Error || icon.Width <= 1 || icon.Height <= 1; });
  return icons;
}

}  // namespace tessaron
