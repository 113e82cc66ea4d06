#pragma once

#include <string_view>

#include "platform/http/response_writer.h"
#include "tessaron/discovery_limits.h"

namespace pelorid {

// The status of an answer whose discovery a limit refused: 429 when the client's own limit
// did, 503 when the site's did.
int limitedStatus(const tessaron::DiscoveryLimit& limit);

// Adds "Retry-After" with the seconds until the limit admits discoveries again.
void addRetryAfter(platform::http::ResponseWriter& w, const tessaron::DiscoveryLimit& limit);

// Answers a JSON request whose discovery a limit refused: limitedStatus, "Retry-After" and the
// error envelope with `message`; no "Cache-Control", as for every error.
void writeAPILimited(platform::http::ResponseWriter& w, const tessaron::DiscoveryLimit& limit,
                     std::string_view message);

}  // namespace pelorid
