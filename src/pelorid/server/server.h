#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelorid/environment/per_request.h"
#include "pelorid/render_cache/ready_cache.h"
#include "pelorid/render_cache/render_cache.h"
#include "pelorid/server/service_log.h"
#include "platform/log/line_logger.h"
#include "platform/net/ip.h"
#include "tessaron/tessaron.h"

namespace render {
class RenderPool;
}

namespace pelorid {

// The default bound of the rendered letter icons kept in memory: a few thousand icons.
inline constexpr std::size_t kLetterIconCacheBytes = 8 << 20;

// The front's state, built once at start-up and handed to every handler (see RouteHandler).
// The record is only read afterwards, so handlers share it without locks; what it points to
// and handlers change (the letter-icon cache, the log) locks itself.
struct server {
  // The largest edge length in pixels that a requested size range may name.
  std::int64_t maxIconSize = 500;
  // The lifetime announced in "Cache-Control" of API and page answers.
  std::chrono::nanoseconds cacheDuration{};
  // Normalised demo hosts; empty when requests may name any site.
  std::vector<std::string> demoSites;
  // Handed to every finder.
  std::vector<std::string> hostOnlyDomains;
  // Proxies whose "X-Forwarded-For" names the client (see clientAddress); empty: the peer is
  // always the client.
  std::vector<platform::net::Prefix> trustedProxies;
  std::shared_ptr<const tessaron::Tessaron> tessaron;
  // Threads for long CPU work of a handler (decoding and weighing an icon's pixels), so that
  // it does not hold up the server's threads; none: such work runs inline.
  std::optional<boost::asio::any_io_executor> workExecutor;
  // The rendered letter icons, shared by every request; never null.
  std::shared_ptr<RenderCache> letterIcons = std::make_shared<RenderCache>(kLetterIconCacheBytes);
  // The render helpers that make ready-made icons ("/icon" with "output"); null: such requests
  // are answered 503.
  std::shared_ptr<render::RenderPool> renders;
  // The ready-made answers, shared by every request; never null (a bound of 0 keeps none).
  std::shared_ptr<ReadyIconCache> readyIcons = std::make_shared<ReadyIconCache>(0);
  // Where the pages report a template that fails midway; never null, and it outlives the
  // record.
  platform::log::LineLogger* log = &serviceLog();
  // The settings looked up at each request (download mode, letter fallback, assets on disk);
  // by default every one off.
  PerRequestSettings perRequest;

  // A fresh finder for one request, with `hostOnlyDomains` set.
  tessaron::IconFinder newIconFinder() const;
};

}  // namespace pelorid
