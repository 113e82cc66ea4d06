#pragma once

#include <expected>
#include <string>

#include "pelorid/server/server.h"
#include "platform/error/error.h"
#include "platform/http/request.h"
#include "tessaron/model/site_url.h"

namespace pelorid {

// The site a request names: its "url" parameter, read once (tessaron::SiteURL::Read: trimmed
// of white space, "http://" in front unless it starts with "http:" or "https:"); empty when
// there is none. Its Written() text is the trimmed parameter itself. With demo sites
// configured, the host of the very URL that discovery fetches, normalised (normalizedHostOf),
// must be one of them: otherwise the error "need a valid demo site URL or hostname" (the site
// does not parse or has no host) or "this demo only supports these sites: a, b" (another
// host).
std::expected<tessaron::SiteURL, platform::Error> demoURLFromRequest(
    const server& srv, const platform::http::Request& r);

}  // namespace pelorid
