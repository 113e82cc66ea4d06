#pragma once

#include <chrono>
#include <memory>

#include "platform/error/error.h"

namespace platform::curl {
class Request;
class Response;
}  // namespace platform::curl

namespace tessaron {

using platform::curl::Request;
using platform::curl::Response;

// The fetch log: one record per outgoing exchange and one per error that a caller reports.
// Implementations are safe for concurrent use.
class Logger {
 public:
  virtual ~Logger();

  // Records an error that is not tied to one exchange (the result cache reports its own here).
  virtual void LogError(const platform::Error& err) = 0;

  // Records one exchange: `request` as handed to the client, the response (null when the
  // exchange failed), the time until the response headers arrived and the error (null on
  // success).
  virtual void LogResponse(const Request& request, const Response* response,
                           std::chrono::nanoseconds elapsed, const platform::Error* err) = 0;
};

// The defaultLogger: whole lines on `fd` (STDOUT_FILENO in the service) with the prefix "http:  "
// and the local date and time with microseconds. Lines of concurrent calls never interleave.
// The descriptor is not owned and must stay open while the logger is used.
std::shared_ptr<Logger> NewDefaultLogger(int fd);

}  // namespace tessaron
