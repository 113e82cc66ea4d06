#include "pelorid/settings/host_list.h"

#include <algorithm>

#include "pelorid/environment/env_rules.h"
#include "pelorid/params/requested_host.h"

namespace pelorid {

std::vector<std::string> normalizedHostListFromEnv(const Environment& env, std::string_view name) {
  std::vector<std::string> hosts;
  for (const auto& piece : stringSliceFromEnv(env, name)) {
    auto host = normalizeRequestedHost(piece);
    if (!host) continue;
    if (std::find(hosts.begin(), hosts.end(), *host) == hosts.end()) hosts.push_back(*host);
  }
  return hosts;
}

}  // namespace pelorid
