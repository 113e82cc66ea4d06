#include "tessaron/fetch/fetcher.h"

#include <utility>

namespace tessaron {

GuardedFetcher::GuardedFetcher(std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger,
                               std::int64_t maxResponseBodySize)
    : client_(std::move(client)),
      logger_(std::move(logger)),
      maxResponseBodySize_(maxResponseBodySize) {}

boost::asio::awaitable<std::expected<Fetched, platform::Error>> GuardedFetcher::Fetch(
    platform::url::Url url, BodyRead read,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget) const {
  // Awaitables are made before they are awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto get = Get(client_, logger_, std::move(url), std::move(bodyBudget));
  auto response = co_await std::move(get);
  if (!response) co_return std::unexpected(std::move(response.error()));
  Fetched fetched;
  fetched.StatusCode = response->StatusCode;
  fetched.Header = std::move(response->Header);
  fetched.URL = std::move(response->URL);
  if (read == BodyRead::kOnSuccess && (fetched.StatusCode < 200 || fetched.StatusCode > 299)) {
    response->Close();
    co_return fetched;
  }
  auto held = std::make_shared<platform::budget::Charge>();
  auto body = GetBodyBytes(std::move(*response), maxResponseBodySize_, held.get());
  fetched.Body = co_await std::move(body);
  fetched.Held = std::move(held);
  co_return fetched;
}

FetchOutcome FetchOutcomeOf(const std::expected<Fetched, platform::Error>& fetched) {
  if (!fetched) return FetchOutcomeOf(fetched.error());
  // Body can be set and still hold an error: a 200 whose body was too large counts by that error,
  // not by its status.
  if (fetched->Body && !*fetched->Body) return FetchOutcomeOf(fetched->Body->error());
  return FetchOutcomeOf(fetched->StatusCode);
}

}  // namespace tessaron
