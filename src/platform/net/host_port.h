#pragma once

#include <expected>
#include <string_view>

#include "platform/error/error.h"

namespace platform::net {

// A "host:port" text cut in two; both views point into the text that was split.
struct HostPort {
  std::string_view host;
  std::string_view port;
};

// Splits "host:port", or "[host]:port" for a host that holds ":" (an IPv6 address): the port
// is what follows the last ":", the host what stands before it, without its brackets. Neither
// part is checked any further, and either may be empty. Errors read "address HOSTPORT: " and
// one of "missing port in address", "missing ']' in address", "too many colons in address",
// "unexpected '[' in address" and "unexpected ']' in address". Keeps no state.
std::expected<HostPort, Error> SplitHostPort(std::string_view hostport);

}  // namespace platform::net
