#pragma once

#include <expected>

#include "platform/error/error.h"

namespace platform::net {

// Raises the soft limit on open files to the hard limit, so that thousands of concurrent
// fetches and client connections (a descriptor each) fit. Returns the new soft limit. Call
// once, at start-up, before connections and transfers open descriptors.
std::expected<long, Error> RaiseOpenFileLimit();

}  // namespace platform::net
