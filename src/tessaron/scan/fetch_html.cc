#include <string>
#include <utility>

#include "platform/charset/charset.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/scan/scan.h"

namespace tessaron {

boost::asio::awaitable<std::expected<Page, platform::Error>> fetchHTML(
    std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger,
    std::int64_t maxResponseBodySize, std::string siteURL) {
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto get = Get(std::move(client), std::move(logger), std::move(siteURL));
  auto response = co_await std::move(get);
  if (!response) co_return std::unexpected(response.error());
  if (response->StatusCode < 200 || response->StatusCode > 299) {
    response->Close();
    co_return std::unexpected(platform::Error("tessaron: not found"));
  }
  // The page URL from here on is the one the redirects led to.
  auto pageURL = platform::url::Url::Parse(response->URL);
  if (!pageURL) {
    response->Close();
    co_return std::unexpected(pageURL.error());
  }
  const std::string contentType(HeaderValue(response->Header, "Content-Type").value_or(""));

  auto read = GetBodyBytes(*std::move(response), maxResponseBodySize);
  auto body = co_await std::move(read);
  if (!body) co_return std::unexpected(body.error());
  if (body->empty()) co_return std::unexpected(platform::Error("tessaron: empty response"));

  auto html = platform::charset::ToUTF8(*std::move(body), contentType);
  if (!html) co_return std::unexpected(html.error());
  co_return Page{*std::move(html), *std::move(pageURL)};
}

}  // namespace tessaron
