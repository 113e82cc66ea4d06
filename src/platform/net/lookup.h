#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/net/ip.h"

namespace platform::net {

// Resolves `host` with the system resolver (getaddrinfo, both families), in the order the
// resolver gives, duplicates removed. Blocks: call it from a helper thread, never from an I/O
// thread. Errors read "lookup <host>: <reason>", "no such host" when the name has no address.
std::expected<std::vector<Addr>, Error> LookupIP(const std::string& host);

}  // namespace platform::net
