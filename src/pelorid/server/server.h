#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "tessaron/tessaron.h"

namespace pelorid {

// The front's state, built once at start-up and only read afterwards, so handlers share it
// without locks. Its operations are the route handlers.
struct server {
  // The largest edge length in pixels that a requested size range may name.
  std::int64_t maxIconSize = 500;
  // The lifetime announced in "Cache-Control" of API and page answers.
  std::chrono::nanoseconds cacheDuration{};
  // Normalised demo hosts; empty when requests may name any site.
  std::vector<std::string> demoSites;
  // Handed to every finder.
  std::vector<std::string> hostOnlyDomains;
  std::shared_ptr<const tessaron::Tessaron> tessaron;
  // Threads for long CPU work of a handler (decoding and weighing an icon's pixels), so that
  // it does not hold up the server's threads; none: such work runs inline.
  std::optional<boost::asio::any_io_executor> workExecutor;

  // A fresh finder for one request, with `hostOnlyDomains` set.
  tessaron::IconFinder newIconFinder() const;

  // Liveness: 200 "OK" for any method.
  boost::asio::awaitable<void> upHandler(platform::http::ResponseWriter& w,
                                         platform::http::Request& r) const;
};

}  // namespace pelorid
