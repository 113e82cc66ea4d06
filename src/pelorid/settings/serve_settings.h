#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "pelorid/environment/environment.h"
#include "platform/error/error.h"
#include "platform/http/server.h"

namespace pelorid {

// How long requests in flight may take to finish after SIGTERM or SIGINT.
struct ShutdownTimeout {
  std::chrono::nanoseconds bound{};
  std::string text;  // as configured, for the log
};

// SHUTDOWN_TIMEOUT of `env` (fallback rule, default "10s"). Fails, with the variable's name in
// front of the reason, on a text that is not a duration or on a negative one.
std::expected<ShutdownTimeout, platform::Error> shutdownTimeoutFromEnv(const Environment& env);

// The connection time-outs: the server's fixed defaults, unless TEST_CONNECTION_TIMEOUTS of `env`
// holds three positive durations "HEAD,BODY,IDLE" (for tests that cannot wait a minute). Fails,
// with the variable's name in front of the reason, on any other non-blank value.
std::expected<platform::http::Timeouts, platform::Error> connectionTimeoutsFromEnv(
    const Environment& env);

}  // namespace pelorid
