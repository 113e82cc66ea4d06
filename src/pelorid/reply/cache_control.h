#pragma once

#include <chrono>

#include "platform/http/response_writer.h"

namespace pelorid {

// Adds one "Cache-Control" value "max-age=N", N being `duration` in whole seconds truncated
// toward zero (negative durations give negative numbers). Adds, never replaces.
void addCacheControl(platform::http::ResponseWriter& w, std::chrono::nanoseconds duration);

}  // namespace pelorid
