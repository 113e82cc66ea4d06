#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pelorid/environment/environment.h"

namespace pelorid {

// The host-list rule over variable `name` of `env`: the list rule, each piece normalised with
// normalizeRequestedHost; pieces that fail are dropped, duplicates too (the first occurrence keeps
// its place).
std::vector<std::string> normalizedHostListFromEnv(const Environment& env, std::string_view name);

}  // namespace pelorid
