#include "tessaron/pipeline/discovery.h"

#include <expected>
#include <utility>
#include <vector>

#include "tessaron/pipeline/download.h"
#include "tessaron/pipeline/sorting.h"
#include "tessaron/scan/scan.h"

namespace tessaron {

boost::asio::awaitable<FetchResult> fetchIcons(std::shared_ptr<const Fetcher> fetcher,
                                               std::string siteURL, bool discardImageBytes) {
  // Awaitables are made before they are awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = fetchHTML(fetcher, siteURL);
  auto page = co_await std::move(fetch);

  std::expected<std::vector<std::string>, platform::Error> candidates;
  if (!page) {
    // Whatever kept the page from being read, the default paths may still serve icons; the
    // page's own error is of no further use.
    candidates = defaultIconURLs(siteURL);
  } else {
    candidates = findIconLinks(page->url, page->html);
  }
  if (!candidates) co_return FetchResult{{}, std::move(candidates.error())};

  auto download = fetchAllIcons(std::move(fetcher), std::move(*candidates), discardImageBytes);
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
