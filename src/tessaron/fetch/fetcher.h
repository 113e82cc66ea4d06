#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "platform/error/error.h"
#include "platform/url/url.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/outcome.h"

namespace tessaron {

class Logger;

// When a fetch reads the body of the final response.
enum class BodyRead {
  kAlways,     // whatever the status, an error page included
  kOnSuccess,  // only for a status in 200..299; any other body is dropped unread
};

// One finished fetch: the final response's status, header fields and URL (after redirects, as
// the service read it), and its body when it was read.
struct Fetched {
  int StatusCode = 0;
  std::vector<HeaderField> Header;
  platform::url::Url URL;
  // The body under the body cap, or why it could not be read ("body too large", the time
  // limit, no room in a byte budget, ...); none when the body was left unread.
  std::optional<std::expected<std::string, platform::Error>> Body;
  // What the body holds of the byte budgets it was charged to, shared by the copies of this
  // record and given back when the last of them goes; null when it was charged to none.
  std::shared_ptr<platform::budget::Charge> Held;
};

// How a fetch ended: its error, else its body read's error, else its final status (a body left
// unread counts as read).
FetchOutcome FetchOutcomeOf(const std::expected<Fetched, platform::Error>& fetched);

// What discovery and the download of one icon need of the network: one guarded GET of a URL,
// as the caller read it, and, as `read` says, its body. Errors of the exchange (refused host,
// redirect check, time limit, connection) are returned; errors of the body read are in
// Fetched::Body. With `bodyBudget` the body counts against it (besides any budget of the
// fetcher's own) and fails as soon as it would pass it. Implementations are safe for
// concurrent use and must outlive the coroutines
// they return.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual boost::asio::awaitable<std::expected<Fetched, platform::Error>> Fetch(
      platform::url::Url url, BodyRead read,
      std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr) const = 0;
};

// The service's fetcher: Get through the client (host check, redirect check, time limit, fetch
// log), then GetBodyBytes under the body cap. Immutable.
class GuardedFetcher final : public Fetcher {
 public:
  GuardedFetcher(std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger,
                 std::int64_t maxResponseBodySize);

  boost::asio::awaitable<std::expected<Fetched, platform::Error>> Fetch(
      platform::url::Url url, BodyRead read,
      std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr) const override;

  const std::shared_ptr<HTTPClient>& Client() const { return client_; }
  const std::shared_ptr<Logger>& Log() const { return logger_; }
  std::int64_t MaxResponseBodySize() const { return maxResponseBodySize_; }

 private:
  std::shared_ptr<HTTPClient> client_;
  std::shared_ptr<Logger> logger_;
  std::int64_t maxResponseBodySize_;
};

}  // namespace tessaron
