#pragma once

#include <string>

namespace pelorid {

// Reads the environment, builds the core and the route table and serves on "address:port".
// Returns only by ending the process: exit status 2 for a bad setting or a doubly registered
// route, 1 for a bad METRICS_PATH or a failure to listen or serve.
[[noreturn]] void startServer(const std::string& port, const std::string& address);

}  // namespace pelorid
