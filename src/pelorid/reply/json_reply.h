#pragma once

#include <string_view>

#include "platform/http/response_writer.h"

namespace pelorid {

// Answers with `status` and `json`, one compact JSON value (as platform::json::Writer makes
// it), followed by a line end, as "application/json". Write failures are ignored: the status
// has gone out, and a client that went away needs no further answer.
void renderJSONResponse(platform::http::ResponseWriter& w, int status, std::string_view json);

// Answers with `status` and the error envelope {"error": message}.
void writeAPIError(platform::http::ResponseWriter& w, int status, std::string_view message);

}  // namespace pelorid
