#include "tessaron/pipeline/manifest.h"

#include <utility>

#include "tessaron/fetch/http_client.h"
#include "tessaron/scan/scan.h"
#include "tessaron/tessaron.h"

namespace tessaron {

boost::asio::awaitable<std::expected<std::vector<std::string>, platform::Error>> fetchManifestIcons(
    const Tessaron& t, std::string manifestURL) {
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto get = Get(t.httpClient(), t.logger(), std::move(manifestURL));
  auto response = co_await std::move(get);
  if (!response) co_return std::unexpected(response.error());
  if (response->StatusCode < 200 || response->StatusCode > 299) {
    response->Close();
    co_return std::unexpected(platform::Error("tessaron: manifest not found"));
  }
  // Icons count from where the manifest was found, after redirects.
  auto base = platform::url::Url::Parse(response->URL);
  if (!base) {
    response->Close();
    co_return std::unexpected(base.error());
  }
  auto read = GetBodyBytes(*std::move(response), t.maxResponseBodySize());
  auto body = co_await std::move(read);
  if (!body) co_return std::unexpected(body.error());
  co_return manifestIconURLs(*base, *body);
}

}  // namespace tessaron
