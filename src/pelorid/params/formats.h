#pragma once

#include <string>
#include <vector>

#include "platform/http/request.h"

namespace pelorid {

// The formats a request accepts: its "formats" parameter split at every "," (pieces kept as
// they are, empty ones too); empty when the parameter is absent or empty, so the core's
// default formats apply.
std::vector<std::string> formatsFromRequest(const platform::http::Request& r);

}  // namespace pelorid
