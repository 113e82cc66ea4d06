#include "pelorid/routes.h"

#include "pelorid/api/allicons.h"
#include "pelorid/icon/icon_handler.h"
#include "pelorid/lettericons/lettericon_handler.h"
#include "pelorid/middleware/prometheus.h"
#include "pelorid/pages/handlers.h"
#include "pelorid/server/service_log.h"

namespace pelorid {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

std::expected<void, platform::Error> registerHandler(platform::http::Router& router,
                                                     const std::string& path, Handler handler) {
  // The route pattern, not the requested path, names the measurement, so requests to one pattern
  // are counted together.
  auto measured = newPrometheusHandler(path, std::move(handler));
  if (!measured) return std::unexpected(measured.error());
  return router.Handle(path, std::move(*measured));
}

std::expected<void, platform::Error> registerRoutes(platform::http::Router& router,
                                                    std::shared_ptr<const server> srv,
                                                    bool browsePages) {
  // The closure holds its own share of `srv`, which keeps the server object alive for the
  // reference passed on.
  if (auto ok =
          registerHandler(router, "/icon",
                          [srv](ResponseWriter& w, Request& r) { return iconHandler(*srv, w, r); });
      !ok) {
    return ok;
  }
  if (auto ok = registerHandler(
          router, "/allicons.json",
          [srv](ResponseWriter& w, Request& r) { return alliconsHandler(srv, w, r); });
      !ok) {
    return ok;
  }
  if (auto ok = registerHandler(router, "/lettericons/", lettericonHandler); !ok) return ok;
  if (auto ok = registerHandler(
          router, "/up", [srv](ResponseWriter& w, Request& r) { return srv->upHandler(w, r); });
      !ok) {
    return ok;
  }
  // Without browse pages "/" is not registered either, nor are the stylesheets and icons that
  // browseRoutes adds.
  if (!browsePages) return {};
  // The loop keeps the returned vector alive until it ends, so each handler can be moved out of it
  // by reference.
  for (auto& [path, handler] : browseRoutes(srv, serviceLog())) {
    if (auto ok = registerHandler(router, path, std::move(handler)); !ok) return ok;
  }
  return {};
}

}  // namespace pelorid
