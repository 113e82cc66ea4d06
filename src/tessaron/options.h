#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/model/discovery.h"

namespace tessaron {

class HTTPClient;
class Logger;
class SharedCache;
class DiscoveryLimits;
struct DiscoveryObserver;

// What the options of one New call set; New fills in what they leave unset.
struct Settings {
  std::shared_ptr<HTTPClient> httpClient;
  std::shared_ptr<Logger> logger;
  std::optional<std::int64_t> cacheSizeMiB;  // none: no result cache
  Discovery discovery;
  std::optional<boost::asio::any_io_executor> discoveryExecutor;
  std::function<std::chrono::system_clock::time_point()> now;
  std::shared_ptr<const SharedCache> sharedCache;  // none: the result cache is not shared
  std::shared_ptr<const DiscoveryObserver> discoveryObserver;  // none: nobody is told
  std::shared_ptr<const DiscoveryLimits> discoveryLimits;      // none: discoveries unlimited
  bool manifestIcons = false;  // discovery also takes the web app manifest's icons
  // Discovery keeps no image bytes in the icons. No option sets it: the bytes are always kept.
  bool discardImageBytes = false;
};

// One setting applied while New builds a Tessaron. Options are immutable and may be shared
// between several calls of New.
class Option {
 public:
  virtual ~Option() = default;
  // Changes the settings of the Tessaron under construction.
  virtual void applyOption(Settings& s) const = 0;
};

using Options = std::vector<std::shared_ptr<const Option>>;

// Makes every download of the Tessaron go through `client`.
std::shared_ptr<const Option> WithHTTPClient(std::shared_ptr<HTTPClient> client);

// Turns the result cache on with a bound of `size` MiB (nothing is kept when it is 0 or less;
// concurrent misses still share one discovery).
std::shared_ptr<const Option> WithCache(std::int64_t size);

// Puts `cache` behind the in-process result cache (which WithCache turns on).
std::shared_ptr<const Option> WithSharedCache(std::shared_ptr<const SharedCache> cache);

// Runs every discovery on `executor` instead of on the caller's: the caller's executor (the
// HTTP server's threads) then stays free for quick answers while many discoveries run.
std::shared_ptr<const Option> WithDiscoveryExecutor(boost::asio::any_io_executor executor);

// Replaces the Tessaron's discovery, so finder logic can be tested without a network.
std::shared_ptr<const Option> WithDiscoveryForTest(Discovery discovery);

// Makes discovery take, besides the page's icon links, the icons of the web app manifest that
// the page links to (its first link with rel "manifest"), downloaded and measured like every
// other candidate. Off by default.
std::shared_ptr<const Option> WithManifestIcons();

// Replaces the fetch log (standard output) with `logger`.
std::shared_ptr<const Option> WithLoggerForTest(std::shared_ptr<Logger> logger);

// Replaces the clock that dates cache keys.
std::shared_ptr<const Option> WithClockForTest(
    std::function<std::chrono::system_clock::time_point()> now);

}  // namespace tessaron
