#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::url {
class Url;
}

namespace pelorid {

// The host name a client means by `input` (a URL or a bare host): trimmed, "http://" put in
// front when there is no "://", parsed, then normalizedHostOf. Fails with "empty host",
// "missing host" or the URL parser's error. Thread-safe.
std::expected<std::string, platform::Error> normalizeRequestedHost(std::string_view input);

// The host of `url` as demo sites are compared: port and IPv6 brackets removed, one trailing dot
// removed, lower-cased in every script. Fails with "missing host" when nothing is left.
// Thread-safe.
std::expected<std::string, platform::Error> normalizedHostOf(const platform::url::Url& url);

}  // namespace pelorid
