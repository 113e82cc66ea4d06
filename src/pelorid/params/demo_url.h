#pragma once

#include <expected>
#include <string>

#include "pelorid/server/server.h"
#include "platform/error/error.h"
#include "platform/http/request.h"

namespace pelorid {

// The site a request names: its "url" parameter trimmed of white space, "" when there is none.
// With demo sites configured, the site must normalise (normalizeRequestedHost) to one of them:
// otherwise the error "need a valid demo site URL or hostname" (it does not normalise) or
// "this demo only supports these sites: a, b" (another host). The text returned is the trimmed
// parameter itself, not the normalised host.
std::expected<std::string, platform::Error> demoURLFromRequest(const server& srv,
                                                               const platform::http::Request& r);

}  // namespace pelorid
