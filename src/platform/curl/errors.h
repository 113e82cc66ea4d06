#pragma once

#include "platform/error/error.h"

namespace platform::curl {

// The kind of a transfer's error when its deadline or its connect limit ran out.
extern const ErrorKind kTimedOut;

}  // namespace platform::curl
