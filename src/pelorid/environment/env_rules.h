#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorid {

// The raw value of `name`, untrimmed, when it holds anything besides white space; otherwise
// `fallback`.
std::string getenvOrFallback(const char* name, std::string_view fallback);

// The raw value of `name`; an unset variable reads as "".
std::string getenvPlain(const char* name);

// A switch is on only when its value (fallback rule, no default) is exactly "true".
bool switchFromEnv(const char* name);

// Unset or empty gives an empty list; otherwise the value split at every "," (pieces untrimmed,
// empty pieces kept).
std::vector<std::string> stringSliceFromEnv(const char* name);

// Like stringSliceFromEnv, but an unset or empty variable gives a list holding one "".
std::vector<std::string> splitFromEnv(const char* name);

}  // namespace pelorid
