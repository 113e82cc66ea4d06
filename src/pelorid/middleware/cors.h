#pragma once

#include "pelorid/middleware/cors_options.h"
#include "platform/http/handler.h"
#include "platform/log/line_logger.h"

namespace pelorid {

// The CORS middleware around `next`.
//
// A preflight ("OPTIONS" with a non-empty "Access-Control-Request-Method") is answered here
// with 204 and no body, carrying the allow headers when origin, method and every requested
// header are allowed; `next` never sees it. Any other request gets "Vary: Origin" and, when its
// origin and method are allowed, "Access-Control-Allow-Origin", then goes to `next`. Nothing is
// ever refused; a failed check only leaves the allow headers out.
//
// With `options.debug` on, a line about each decision goes to `debug`, or, when that is null, to
// standard output with the prefix "[cors] " and the local date and time. `debug` must outlive
// the handler.
platform::http::Handler corsHandler(const CorsOptions& options, platform::log::LineLogger* debug,
                                    platform::http::Handler next);

}  // namespace pelorid
