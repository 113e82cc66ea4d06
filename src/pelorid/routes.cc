#include "pelorid/routes.h"

#include "pelorid/handlers/lettericon_handler.h"
#include "pelorid/middleware/prometheus.h"

namespace pelorid {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

std::expected<void, platform::Error> registerHandler(platform::http::Router& router,
                                                     const std::string& path, Handler handler) {
  auto measured = newPrometheusHandler(path, std::move(handler));
  if (!measured) return std::unexpected(measured.error());
  return router.Handle(path, std::move(*measured));
}

std::expected<void, platform::Error> registerRoutes(platform::http::Router& router,
                                                    std::shared_ptr<const server> srv,
                                                    bool browsePages) {
  // Routes whose handlers are not part of this build yet are left out; they join the table in
  // its order as they arrive: "/icon", "/allicons.json", then the browse pages and assets.
  (void)browsePages;
  if (auto ok = registerHandler(router, "/lettericons/", lettericonHandler); !ok) return ok;
  return registerHandler(router, "/up",
                         [srv](ResponseWriter& w, Request& r) { return srv->upHandler(w, r); });
}

}  // namespace pelorid
