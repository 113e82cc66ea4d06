/*
 * Wraps the router in the request logger and, when settings are given, puts CORS outside it, so
 * preflights answered there leave no request log line.
 */
#include "pelorid/middleware/pipeline.h"

#include "pelorid/middleware/cors.h"
#include "pelorid/middleware/logging.h"

namespace pelorid {

platform::http::Handler httpHandler(platform::log::LineLogger& log,
                                    const std::optional<CorsOptions>& cors,
                                    platform::http::Handler router) {
  platform::http::Handler logged = newLoggingMux(log, std::move(router));
  if (!cors) return logged;
  log.Print("Enabling CORS middleware");
  // With a null debug logger, CORS debug lines go to standard output, not to `log`.
  return corsHandler(*cors, nullptr, std::move(logged));
}

}  // namespace pelorid
