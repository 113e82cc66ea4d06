#pragma once

#include <string_view>

namespace platform::http::internal {

// Writes one line about the server's own trouble (not a request's) to standard error, with the
// local date and time. Safe for concurrent use.
void LogServerError(std::string_view message);

}  // namespace platform::http::internal
