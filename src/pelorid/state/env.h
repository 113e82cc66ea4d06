#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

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

// The list rule, each piece normalised with normalizeRequestedHost; pieces that fail are
// dropped, duplicates too (the first occurrence keeps its place).
std::vector<std::string> normalizedHostListFromEnv(const char* name);

// The host name a client means by `input` (a URL or a bare host): trimmed, "http://" put in
// front when there is no "://", parsed, port and IPv6 brackets removed, one trailing dot
// removed, lower-cased in every script. Fails with "empty host", "missing host" or the URL
// parser's error.
std::expected<std::string, platform::Error> normalizeRequestedHost(std::string_view input);

// Splits `text` at every `sep`; empty pieces are kept and nothing is trimmed.
std::vector<std::string> splitString(std::string_view text, char sep);

}  // namespace pelorid
