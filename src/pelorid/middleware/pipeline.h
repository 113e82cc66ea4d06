#pragma once

#include <optional>

#include "pelorid/middleware/cors_options.h"
#include "platform/http/handler.h"
#include "platform/log/line_logger.h"

namespace pelorid {

// The request pipeline around `router`: the request logger writing to `log`, and outside it the
// CORS middleware when `cors` is given (announced on `log` with "Enabling CORS middleware").
// `log` must outlive the handler.
platform::http::Handler httpHandler(platform::log::LineLogger& log,
                                    const std::optional<CorsOptions>& cors,
                                    platform::http::Handler router);

}  // namespace pelorid
