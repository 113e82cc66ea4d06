#include "tessaron/icon_download.h"

#include <utility>

#include "platform/url/url.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/pipeline/measure.h"
#include "tessaron/tessaron.h"

namespace tessaron {

boost::asio::awaitable<std::expected<IconDownload, platform::Error>> Tessaron::DownloadIcon(
    std::string url) const {
  auto reading = platform::url::Url::Parse(url);
  if (!reading) co_return std::unexpected(std::move(reading.error()));
  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = fetcher_->Fetch(*std::move(reading), BodyRead::kOnSuccess);
  auto fetched = co_await std::move(fetch);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  IconDownload download;
  download.StatusCode = fetched->StatusCode;
  if (!fetched->Body) co_return download;
  if (!*fetched->Body) co_return std::unexpected(std::move(fetched->Body->error()));
  download.Bytes = *std::move(*fetched->Body);
  if (auto measured = measureImage(download.Bytes)) {
    download.Format = std::move(measured->format);
    download.Width = measured->width;
    download.Height = measured->height;
  }
  co_return download;
}

}  // namespace tessaron
