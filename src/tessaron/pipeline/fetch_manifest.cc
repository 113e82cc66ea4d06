#include "tessaron/pipeline/fetch_manifest.h"

#include <utility>

#include "platform/url/url.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/scan/scan.h"

namespace tessaron {

boost::asio::awaitable<std::expected<std::vector<std::string>, platform::Error>> fetchManifestIcons(
    std::shared_ptr<const Fetcher> fetcher, std::string manifestURL) {
  auto url = platform::url::Url::Parse(manifestURL);
  if (!url) co_return std::unexpected(url.error());
  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = fetcher->Fetch(*std::move(url), BodyRead::kOnSuccess);
  auto response = co_await std::move(fetch);
  if (!response) co_return std::unexpected(response.error());
  if (response->StatusCode < 200 || response->StatusCode > 299) {
    co_return std::unexpected(platform::Error("tessaron: manifest not found"));
  }
  auto& body = *response->Body;
  if (!body) co_return std::unexpected(body.error());
  // Icons count from where the manifest was found, after redirects.
  co_return manifestIconURLs(response->URL, *body);
}

}  // namespace tessaron
