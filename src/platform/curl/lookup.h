#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/curl/ip.h"
#include "platform/error/error.h"

namespace platform::curl {

// Resolves `host` with the system resolver (getaddrinfo, both families), in the order the
// resolver gives, duplicates removed. Blocks: call it from a helper thread, never from an I/O
// thread. Errors read "lookup <host>: <reason>", "no such host" when the name has no address.
std::expected<std::vector<ip::Addr>, Error> LookupIP(const std::string& host);

}  // namespace platform::curl
