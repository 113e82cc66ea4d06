#pragma once

#include <string_view>

#include "platform/http/request.h"

namespace pelorid {

// Whether `r` is answered 304 for an answer whose strong tag is `etag`: a GET or HEAD whose
// If-None-Match names it (platform::http::NoneMatchHolds). The client holds these very bytes.
bool notModified(const platform::http::Request& r, std::string_view etag);

}  // namespace pelorid
