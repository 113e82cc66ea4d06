#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelorid/server/route_handler.h"
#include "pelorid/server/server.h"
#include "platform/error/error.h"
#include "platform/http/handler.h"
#include "platform/http/router.h"

namespace pelorid {

// What decides that a route of the table exists.
enum class RouteGroup {
  kService,      // always
  kBrowsePages,  // while the browse pages are on
  kMetrics,      // the metrics exposition, unless switched off; never measured itself
};

// One row of the route table: a router pattern (ending in "/" for a subtree) and its handler.
struct Route {
  std::string path;
  RouteHandler handler;
  RouteGroup group = RouteGroup::kService;
};

// The route table, in registration order, holding only the routes that exist:
//   "/icon", "/allicons.json", "/lettericons/" (subtree), "/up";
//   with `browsePages`: "/" (subtree), "/icons", "/pico.min.css", "/site.css" (30 days),
//     "/icon.svg", "/favicon.ico", "/apple-touch-icon.png" (assets, 365 days but "/site.css");
//   with `metricsPath`: the metrics exposition at that path.
// A route is added to the service by a row here.
std::vector<Route> routeTable(bool browsePages, const std::optional<std::string>& metricsPath);

// Registers `handler` on `path`, measured under that pattern. Fails when the pattern is taken.
std::expected<void, platform::Error> registerHandler(platform::http::Router& router,
                                                     const std::string& path,
                                                     platform::http::Handler handler);

// Registers `routes` in their order, each serving with `srv`: every route through
// registerHandler but the metrics route, which goes on the router unmeasured. Fails on the
// first pattern that is taken already (a METRICS_PATH of "/up", say). The handlers keep `srv`
// alive.
std::expected<void, platform::Error> registerRoutes(platform::http::Router& router,
                                                    std::shared_ptr<const server> srv,
                                                    const std::vector<Route>& routes);

}  // namespace pelorid
