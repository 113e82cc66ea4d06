#pragma once

#include "pelorid/settings/settings.h"

namespace pelorid {

// How start-up and serving ended; `main` turns it into the exit status.
enum class ServeEnd {
  kBadSetting,     // a bad duration or integer setting, or a route registered twice
  kFailed,         // a bad METRICS_PATH, or listening or serving failed
  kStopped,        // a stop signal, and every request in flight finished
  kStoppedCutting  // a stop signal, and requests still running at the bound were cut
};

// Builds the core, the server record and the route table from `settings` and serves on
// "address:port" until serving fails or SIGTERM or SIGINT ends it (then drains within the
// shutdown timeout). Reports why it stopped: on the service log, or on standard error for a
// setting that the core or the routes refuse (a pattern registered twice). Call once, from the
// main thread.
ServeEnd startServer(const Settings& settings);

// Reports `error` where start-up reports it (standard error for a bad value, the service log
// for METRICS_PATH) and says how start-up ended.
ServeEnd settingsRefused(const SettingsError& error);

}  // namespace pelorid
