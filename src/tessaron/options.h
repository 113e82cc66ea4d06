#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessaron/fetch_result.h"

namespace tessaron {

class Tessaron;
class HTTPClient;

// One setting applied to a Tessaron while New builds it. Options are immutable and may be
// shared between several calls of New.
class Option {
 public:
  virtual ~Option() = default;
  // Changes the Tessaron under construction.
  virtual void applyOption(Tessaron& t) const = 0;
};

using Options = std::vector<std::shared_ptr<const Option>>;

// Makes every download of the Tessaron go through `client`.
std::shared_ptr<const Option> WithHTTPClient(std::shared_ptr<HTTPClient> client);

// Runs every discovery on `executor` instead of on the caller's: the caller's executor (the
// HTTP server's threads) then stays free for quick answers while many discoveries run.
std::shared_ptr<const Option> WithDiscoveryExecutor(boost::asio::any_io_executor executor);

// How a Tessaron finds the icons of a normalised site URL: the icons and, when discovery
// failed, the error. Implementations are coroutine functions taking their arguments by value.
using Discovery = std::function<boost::asio::awaitable<FetchResult>(std::string siteURL)>;

// Replaces the Tessaron's discovery, so finder logic can be tested without a network.
std::shared_ptr<const Option> WithDiscoveryForTest(Discovery discovery);

// Makes discovery take, besides the page's icon links, the icons of the web app manifest that
// the page links to (its first link with rel "manifest"), downloaded and measured like every
// other candidate. Off by default.
std::shared_ptr<const Option> WithManifestIcons();

class Logger;
// Replaces the fetch log (standard output) with `logger`.
std::shared_ptr<const Option> WithLoggerForTest(std::shared_ptr<Logger> logger);

// Replaces the clock that dates cache keys.
std::shared_ptr<const Option> WithClockForTest(
    std::function<std::chrono::system_clock::time_point()> now);

}  // namespace tessaron
