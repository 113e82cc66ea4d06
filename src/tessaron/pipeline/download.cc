#include "tessaron/pipeline/download.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/url/url.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/model/drop_reasons.h"
#include "tessaron/pipeline/measure.h"
#include "tessaron/pipeline/reason_for_drop.h"

namespace tessaron {
namespace {

namespace net = boost::asio;

// The hand-over from the download tasks to the collector. Unbuffered: a task's send completes
// when the collector takes its icon. Concurrent, since tasks may finish on any I/O thread.
using IconChannel =
    net::experimental::concurrent_channel<void(boost::system::error_code, DownloadedCandidate)>;

DownloadedCandidate failedCandidate(std::string url, platform::Error error,
                                    std::string_view reason) {
  DownloadedCandidate failed;
  failed.icon.URL = std::move(url);
  failed.icon.Error = std::move(error);
  failed.reason = reason;
  return failed;
}

// One candidate's task: measures its URL and hands the icon to the collector, which counts on
// exactly one icon per task, so nothing may escape without sending.
net::awaitable<void> deliverIconDetails(std::shared_ptr<const Fetcher> fetcher, std::string url,
                                        bool discardImageBytes,
                                        std::shared_ptr<platform::budget::ByteBudget> bodyBudget,
                                        std::shared_ptr<IconChannel> out) {
  DownloadedCandidate got;
  try {
    auto details =
        downloadCandidate(std::move(fetcher), url, discardImageBytes, std::move(bodyBudget));
    got = co_await std::move(details);
  } catch (const std::exception& e) {
    // Only a failure to allocate gets here; the fetch itself reports errors as values.
    got = failedCandidate(url, platform::Error(std::string("tessaron: ") + e.what()),
                          drop_reason::kConnectionFailed);
  }
  auto send = out->async_send(boost::system::error_code{}, std::move(got),
                              net::as_tuple(net::use_awaitable));
  // The send fails only when the collector is gone (its io_context is shutting down); nobody
  // waits for the icon then.
  (void)co_await std::move(send);
}

}  // namespace

std::shared_ptr<platform::budget::ByteBudget> discoveryImageBudget() {
  // It refuses at once: the room it lacks is held by this discovery's own downloads.
  return std::make_shared<platform::budget::ByteBudget>(
      static_cast<std::size_t>(kMaxKeptImageBytes), std::chrono::milliseconds(0),
      "tessaron: too many image bytes in one discovery");
}

net::awaitable<DownloadedCandidate> downloadCandidate(
    std::shared_ptr<const Fetcher> fetcher, std::string url, bool discardImageBytes,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget) {
  DownloadedCandidate got;
  Icon& icon = got.icon;
  auto reading = platform::url::Url::Parse(url);
  icon.URL = std::move(url);
  if (!reading) {
    got.reason = dropReasonForFetch(reading.error());
    icon.Error = std::move(reading.error());
    co_return got;
  }
  // Awaitables are made before they are awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice. Whatever body the server sent, an error page included, is
  // tested as an image.
  auto fetch = fetcher->Fetch(*std::move(reading), BodyRead::kAlways, std::move(bodyBudget));
  auto response = co_await std::move(fetch);
  if (!response) {
    got.reason = dropReasonForFetch(response.error());
    icon.Error = std::move(response.error());
    co_return got;
  }
  auto& body = *response->Body;
  if (!body) {
    got.reason = dropReasonForFetch(body.error());
    icon.Error = std::move(body.error());
    co_return got;
  }

  auto measured = measureImage(*body);
  if (!measured) {
    const std::string_view contentType = HeaderValue(response->Header, "Content-Type").value_or("");
    got.reason = dropReasonForBody(response->StatusCode, contentType, *body);
    icon.Error = std::move(measured.error());
    co_return got;
  }
  icon.Format = std::move(measured->format);
  icon.Width = measured->width;
  icon.Height = measured->height;
  icon.Bytes = static_cast<std::int64_t>(body->size());
  icon.Sha1sum = sha1Sum(*body);
  // The body is kept as read, not copied, and counts against the budgets while it is held here.
  if (!discardImageBytes) {
    icon.ImageData = std::make_shared<const std::string>(std::move(*body));
    got.held = std::move(response->Held);
  }
  co_return got;
}

net::awaitable<Icon> fetchIconDetails(std::shared_ptr<const Fetcher> fetcher, std::string url,
                                      bool discardImageBytes) {
  auto download = downloadCandidate(std::move(fetcher), std::move(url), discardImageBytes);
  DownloadedCandidate got = co_await std::move(download);
  co_return std::move(got.icon);
}

net::awaitable<std::vector<Icon>> fetchAllIcons(std::shared_ptr<const Fetcher> fetcher,
                                                std::vector<std::string> urls,
                                                bool discardImageBytes) {
  auto download = fetchAllCandidates(std::move(fetcher), std::move(urls), discardImageBytes);
  std::vector<DownloadedCandidate> got = co_await std::move(download);
  std::vector<Icon> icons;
  icons.reserve(got.size());
  for (DownloadedCandidate& c : got) icons.push_back(std::move(c.icon));
  co_return icons;
}

net::awaitable<std::vector<DownloadedCandidate>> fetchAllCandidates(
    std::shared_ptr<const Fetcher> fetcher, std::vector<std::string> urls, bool discardImageBytes) {
  auto executor = co_await net::this_coro::executor;
  auto channel = std::make_shared<IconChannel>(executor, 0);
  auto imageBudget = discoveryImageBudget();
  std::vector<DownloadedCandidate> icons;
  icons.reserve(urls.size());

  std::size_t started = 0;
  auto startNext = [&] {
    net::co_spawn(executor,
                  deliverIconDetails(fetcher, std::move(urls[started]), discardImageBytes,
                                     imageBudget, channel),
                  net::detached);
    ++started;
  };
  while (started < urls.size() && started < kMaxDownloadsInFlight) startNext();

  while (icons.size() < urls.size()) {
    auto receive = channel->async_receive(net::as_tuple(net::use_awaitable));
    auto [ec, got] = co_await std::move(receive);
    // Only a shutdown of the executor interrupts the hand-over; the tasks are gone then too.
    if (ec) break;
    if (started < urls.size()) startNext();
    icons.push_back(std::move(got));
  }
  co_return icons;
}

}  // namespace tessaron
