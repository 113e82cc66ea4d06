#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::redis {

// Where one Redis server is and how to log in to it.
struct Endpoint {
  std::string host;  // a name or an address; an IPv6 address without brackets
  std::uint16_t port = 6379;
  std::int64_t database = 0;  // selected after connecting when not 0
  std::string username;       // empty: the default user
  std::string password;       // empty: no AUTH
};

// Reads "redis://[[username]:password@]host[:port][/database]". User name and password are
// percent-decoded. Fails on another scheme, a missing host, a port outside 1..65535, a database
// that is not a decimal number, user information without a password, and a query or a fragment. The
// error never repeats the URL, which may hold a password.
std::expected<Endpoint, Error> ParseURL(std::string_view url);

}  // namespace platform::redis
