#pragma once

#include <string>

namespace pelorid {

// How start-up and serving ended; `main` turns it into the exit status.
enum class ServeEnd {
  kBadSetting,     // a bad duration or integer setting, or a route registered twice
  kFailed,         // a bad METRICS_PATH, or listening or serving failed
  kStopped,        // a stop signal, and every request in flight finished
  kStoppedCutting  // a stop signal, and requests still running at the bound were cut
};

// Reads the environment, builds the core and the route table and serves on "address:port"
// until serving fails or SIGTERM or SIGINT ends it (then drains within SHUTDOWN_TIMEOUT).
// Reports why it stopped: on the service log, or on standard error for a bad setting.
ServeEnd startServer(const std::string& port, const std::string& address);

}  // namespace pelorid
