#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error/error.h"
#include "tessaron/model/discovery_limit.h"
#include "tessaron/model/site_url.h"
#include "tessaron/options.h"

namespace platform::redis {
class Client;
}
namespace platform::ratelimit {
class MinuteCounter;
}

namespace tessaron {

struct DiscoveryLimitsOptions {
  // New discoveries per minute of one registrable domain ("example.co.uk" for every host under
  // it, an IP address for itself); 0: no limit.
  std::int64_t perSite = 0;
  // New discoveries per minute on behalf of one client address; 0: no limit. A lookup without
  // a client address is not counted against any.
  std::int64_t perClient = 0;
  // Told of each failed Redis call (the local count then decides). Any thread.
  std::function<void()> onSharedFailure{};
  // Told of each discovery a limit refused, with the limit. Any thread.
  std::function<void(DiscoveryLimit::Which)> onRefused{};
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

// The limits on new discoveries: consulted only where a discovery is about to start (both cache
// levels missed, and this lookup runs the one load its concurrent twins share), never for an
// answer from a cache. The client's limit is asked first: a client over its own limit gets that
// answer and never uses up a site's allowance; a discovery the site's limit then refuses is
// given back to the client's count. Shared by the fleet through `shared` (a Redis client, may
// be null); when Redis fails, each instance counts by itself. Safe for concurrent use.
class DiscoveryLimits {
 public:
  DiscoveryLimits(DiscoveryLimitsOptions options, std::shared_ptr<platform::redis::Client> shared);
  ~DiscoveryLimits();

  // None when a discovery of `site` for `client` (an IP address as text, "" for none) may start,
  // and then it is counted; otherwise the refusal, an error of kind kSiteLimited or
  // kClientLimited. A site that does not parse is never refused: its discovery fetches nothing.
  // Resumes on the caller's executor.
  boost::asio::awaitable<std::optional<platform::Error>> Admit(SiteURL site,
                                                               std::string client) const;

  // The limit `error` names with the time left in the current minute, or none for any other
  // error.
  std::optional<DiscoveryLimit> LimitOf(const platform::Error& error) const;

 private:
  DiscoveryLimitsOptions options_;
  std::unique_ptr<platform::ratelimit::MinuteCounter> counter_;
};

// Puts `limits` in front of every new discovery of the Tessaron.
std::shared_ptr<const Option> WithDiscoveryLimits(std::shared_ptr<const DiscoveryLimits> limits);

}  // namespace tessaron
