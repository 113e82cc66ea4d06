#include "tessaron/pipeline/manifest.h"

#include <utility>

#include "platform/url/url.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/scan/scan.h"

namespace tessaron {

boost::asio::awaitable<std::expected<std::vector<std::string>, platform::Error>> fetchManifestIcons(
    std::shared_ptr<const Fetcher> fetcher, std::string manifestURL) {
  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = fetcher->Fetch(std::move(manifestURL), BodyRead::kOnSuccess);
  auto response = co_await std::move(fetch);
  if (!response) co_return std::unexpected(response.error());
  if (response->StatusCode < 200 || response->StatusCode > 299) {
    co_return std::unexpected(platform::Error("tessaron: manifest not found"));
  }
  // Icons count from where the manifest was found, after redirects.
  auto base = platform::url::Url::Parse(response->URL);
  if (!base) co_return std::unexpected(base.error());
  auto& body = *response->Body;
  if (!body) co_return std::unexpected(body.error());
  co_return manifestIconURLs(*base, *body);
}

}  // namespace tessaron
