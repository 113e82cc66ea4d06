#pragma once

#include <expected>

#include "platform/error/error.h"

namespace platform::net {

// Raises the soft limit on open files to the hard limit, so thousands of concurrent fetches
// (one socket each) fit. Returns the new soft limit. Call once, early in main.
std::expected<long, Error> RaiseOpenFileLimit();

}  // namespace platform::net
