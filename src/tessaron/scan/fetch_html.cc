#include <string>
#include <utility>

#include "platform/charset/charset.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/scan/scan.h"

namespace tessaron {

boost::asio::awaitable<std::expected<Page, platform::Error>> fetchHTML(
    std::shared_ptr<const Fetcher> fetcher, std::string siteURL) {
  auto site = platform::url::Url::Parse(siteURL);
  if (!site) co_return std::unexpected(site.error());
  auto fetch = fetchHTML(std::move(fetcher), *std::move(site));
  co_return co_await std::move(fetch);
}

boost::asio::awaitable<std::expected<Page, platform::Error>> fetchHTML(
    std::shared_ptr<const Fetcher> fetcher, platform::url::Url siteURL) {
  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = fetcher->Fetch(std::move(siteURL), BodyRead::kOnSuccess);
  auto response = co_await std::move(fetch);
  if (!response) co_return std::unexpected(response.error());
  if (response->StatusCode < 200 || response->StatusCode > 299) {
    co_return std::unexpected(platform::Error("tessaron: not found"));
  }
  const std::string contentType(HeaderValue(response->Header, "Content-Type").value_or(""));

  auto& body = *response->Body;
  if (!body) co_return std::unexpected(body.error());
  if (body->empty()) co_return std::unexpected(platform::Error("tessaron: empty response"));

  auto html = platform::charset::ToUTF8(*std::move(body), contentType);
  if (!html) co_return std::unexpected(html.error());
  // The page URL from here on is the one the redirects led to.
  co_return Page{*std::move(html), std::move(response->URL)};
}

}  // namespace tessaron
