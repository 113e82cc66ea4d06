#pragma once

#include "platform/log/line_logger.h"

namespace pelorid {

// The service log: standard output, prefix "server: ", local date and time with microseconds.
platform::log::LineLogger& serviceLog();

}  // namespace pelorid
