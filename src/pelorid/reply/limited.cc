#include "pelorid/reply/limited.h"

#include <string>

#include "pelorid/reply/json_reply.h"

namespace pelorid {

int limitedStatus(const tessaron::DiscoveryLimit& limit) {
  return limit.which == tessaron::DiscoveryLimit::Which::kClient ? 429 : 503;
}

void addRetryAfter(platform::http::ResponseWriter& w, const tessaron::DiscoveryLimit& limit) {
  w.header().Set("Retry-After", std::to_string(limit.retryAfter.count()));
}

void writeAPILimited(platform::http::ResponseWriter& w, const tessaron::DiscoveryLimit& limit,
                     std::string_view message) {
  addRetryAfter(w, limit);
  writeAPIError(w, limitedStatus(limit), message);
}

}  // namespace pelorid
