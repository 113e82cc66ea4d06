#pragma once

#include <string>
#include <vector>

namespace pelorid {

// Settings of the CORS middleware, fixed at start-up.
struct CorsOptions {
  // Allowed origins, compared without regard to case. Empty or holding "*": every origin. An
  // entry with a "*" matches the origins that begin with the part before it and end with the
  // part after it.
  std::vector<std::string> allowedOrigins;
  // Allowed methods, compared exactly. Empty: "GET", "POST" and "HEAD". "OPTIONS" always passes.
  std::vector<std::string> allowedMethods;
  // Allowed request headers, compared without regard to case. Empty: "accept", "content-type"
  // and "x-requested-with". "*": every header.
  std::vector<std::string> allowedHeaders;
  // Answer allowed requests with "Access-Control-Allow-Credentials: true".
  bool allowCredentials = false;
  // Write a line about each decision.
  bool debug = false;
};

}  // namespace pelorid
