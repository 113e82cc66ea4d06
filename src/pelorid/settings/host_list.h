#pragma once

#include <string>
#include <vector>

namespace pelorid {

// The list rule, each piece normalised with normalizeRequestedHost; pieces that fail are
// dropped, duplicates too (the first occurrence keeps its place).
std::vector<std::string> normalizedHostListFromEnv(const char* name);

}  // namespace pelorid
