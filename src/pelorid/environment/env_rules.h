#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pelorid/environment/environment.h"
#include "platform/error/error.h"

namespace pelorid {

// The reading rules of the settings, each over variable `name` of `env`.

// The plain rule: the raw value; an unset variable reads as "".
std::string getenvPlain(const Environment& env, std::string_view name);

// The fallback rule: the raw value, untrimmed, when it holds anything besides white space;
// otherwise `fallback`.
std::string getenvOrFallback(const Environment& env, std::string_view name,
                             std::string_view fallback);

// The fallback rule read as a decimal integer from `low` to `high`, `fallback` when blank.
// Anything else fails with "NAME: not WHAT: \"VALUE\"", `what` saying what the value should be.
std::expected<std::int64_t, platform::Error> integerFromEnv(const Environment& env,
                                                            std::string_view name,
                                                            std::int64_t fallback, std::int64_t low,
                                                            std::int64_t high,
                                                            std::string_view what);

// The switch rule: on only when the value (fallback rule, no default) is exactly "true".
bool switchFromEnv(const Environment& env, std::string_view name);

// The list rule: unset or empty gives an empty list; otherwise the value split at every ","
// (pieces untrimmed, empty pieces kept).
std::vector<std::string> stringSliceFromEnv(const Environment& env, std::string_view name);

// The split rule: like the list rule, but an unset or empty variable gives a list holding
// one "".
std::vector<std::string> splitFromEnv(const Environment& env, std::string_view name);

}  // namespace pelorid
