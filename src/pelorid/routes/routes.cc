#include "pelorid/routes/routes.h"

#include <chrono>

#include "pelorid/api/allicons.h"
#include "pelorid/icon/icon_handler.h"
#include "pelorid/lettericons/lettericon_handler.h"
#include "pelorid/middleware/prometheus.h"
#include "pelorid/pages/handlers.h"
#include "pelorid/routes/up_handler.h"
#include "platform/metrics/handler.h"

namespace pelorid {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

constexpr std::chrono::nanoseconds kYear = std::chrono::hours(24 * 365);
constexpr std::chrono::nanoseconds kMonth = std::chrono::hours(24 * 30);

// The exposition of the default registry; it reads nothing of the server record.
RouteHandler metricsExposition() {
  return [exposition = platform::metrics::ExpositionHandler()](
             const server&, ResponseWriter& w, Request& r) { return exposition(w, r); };
}

}  // namespace

std::vector<Route> routeTable(bool browsePages, const std::optional<std::string>& metricsPath) {
  const Route table[] = {
      {"/icon", iconHandler},
      {"/allicons.json", alliconsHandler},
      {"/lettericons/", lettericonHandler},
      {"/up", upHandler},
      {"/", indexHandler, RouteGroup::kBrowsePages},
      {"/icons", iconsHandler, RouteGroup::kBrowsePages},
      {"/pico.min.css", serveAsset("pico.min.css", kYear), RouteGroup::kBrowsePages},
      {"/site.css", serveAsset("site.css", kMonth), RouteGroup::kBrowsePages},
      {"/icon.svg", serveAsset("icon.svg", kYear), RouteGroup::kBrowsePages},
      {"/favicon.ico", serveAsset("favicon.ico", kYear), RouteGroup::kBrowsePages},
      {"/apple-touch-icon.png", serveAsset("apple-touch-icon.png", kYear),
       RouteGroup::kBrowsePages},
      {metricsPath.value_or(""), metricsExposition(), RouteGroup::kMetrics},
  };
  std::vector<Route> present;
  for (const Route& route : table) {
    switch (route.group) {
      case RouteGroup::kService:
        break;
      case RouteGroup::kBrowsePages:
        if (!browsePages) continue;
        break;
      case RouteGroup::kMetrics:
        if (!metricsPath) continue;
        break;
    }
    present.push_back(route);
  }
  return present;
}

std::expected<void, platform::Error> registerHandler(platform::http::Router& router,
                                                     const std::string& path,
                                                     platform::http::Handler handler) {
  auto measured = newPrometheusHandler(path, std::move(handler));
  if (!measured) return std::unexpected(measured.error());
  return router.Handle(path, std::move(*measured));
}

std::expected<void, platform::Error> registerRoutes(platform::http::Router& router,
                                                    std::shared_ptr<const server> srv,
                                                    const std::vector<Route>& routes) {
  for (const Route& route : routes) {
    platform::http::Handler handler = bindRoute(srv, route.handler);
    auto ok = route.group == RouteGroup::kMetrics
                  ? router.Handle(route.path, std::move(handler))
                  : registerHandler(router, route.path, std::move(handler));
    if (!ok) return ok;
  }
  return {};
}

}  // namespace pelorid
