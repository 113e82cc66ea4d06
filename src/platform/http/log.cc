/*
 * Sends server errors through one process-wide line logger on standard error, built at the first
 * call.
 */
#include <unistd.h>

#include "platform/http/log_internal.h"
#include "platform/log/line_logger.h"

namespace platform::http::internal {

void LogServerError(std::string_view message) {
  static log::LineLogger logger(STDERR_FILENO, "", log::LineLogger::kDate | log::LineLogger::kTime);
  logger.Print(message);
}

}  // namespace platform::http::internal
