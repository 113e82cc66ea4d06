#include "pelorid/settings/host_list.h"

#include "pelorid/environment/env_rules.h"
#include "pelorid/params/requested_host.h"
#include "platform/text/list.h"

namespace pelorid {

std::vector<std::string> normalizedHostListFromEnv(const Environment& env, std::string_view name) {
  std::vector<std::string> hosts;
  for (const auto& piece : stringSliceFromEnv(env, name)) {
    auto host = normalizeRequestedHost(piece);
    if (!host) continue;
    if (!platform::text::Contains(hosts, *host)) hosts.push_back(*host);
  }
  return hosts;
}

}  // namespace pelorid
