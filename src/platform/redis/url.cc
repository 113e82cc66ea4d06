/*
 * Turns a Redis URL into an Endpoint: Boost.URL splits the text, then scheme, query and fragment,
 * host, port, database and user information are checked in that order. The first part that fails
 * ends the parse with an Error. An absent port or path leaves the default of Endpoint in place,
 * and both numbers go through one strict decimal reader.
 */
#include "platform/redis/url.h"

#include <boost/url/parse.hpp>
#include <charconv>

namespace platform::redis {
namespace {

// A decimal number of digits only (no sign, no blanks) in [min, max].
std::expected<std::int64_t, Error> parseNumber(std::string_view text, std::int64_t min,
                                               std::int64_t max, const char* what) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars itself takes a leading minus, so "-0" would pass as 0 without the test of the first
  // character. ptr != end refuses trailing text such as "12x", and ec reports a number beyond 64
  // bits.
  if (text.empty() || text.front() == '-' || ec != std::errc() || ptr != end || value < min ||
      value > max) {
    return std::unexpected(
        Error(std::string("invalid ") + what + " \"" + std::string(text) + "\""));
  }
  return value;
}

}  // namespace

std::expected<Endpoint, Error> ParseURL(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url) return std::unexpected(Error("not a URL: " + url.error().message()));
  if (url->scheme() != "redis") {
    return std::unexpected(Error("the scheme must be redis://, not " + std::string(url->scheme())));
  }
  if (url->has_query() || url->has_fragment()) {
    return std::unexpected(Error("a query or a fragment is not understood"));
  }

  Endpoint endpoint;
  // For "[::1]" host() would keep the brackets, while host_address() gives "::1".
  endpoint.host = url->host_type() == boost::urls::host_type::ipv6
                      ? std::string(url->host_address())
                      : std::string(url->host());
  if (endpoint.host.empty()) return std::unexpected(Error("missing host"));

  if (url->has_port()) {
    auto port = parseNumber(url->port(), 1, 65535, "port");
    if (!port) return std::unexpected(port.error());
    endpoint.port = static_cast<std::uint16_t>(*port);
  }

  std::string_view path = url->encoded_path();
  // "/" alone counts as no database; "/2" selects 2, and "/2/" fails on the second slash.
  if (!path.empty() && path != "/") {
    if (path.front() != '/') return std::unexpected(Error("invalid path"));
    auto database = parseNumber(path.substr(1), 0, INT32_MAX, "database");
    if (!database) return std::unexpected(database.error());
    endpoint.database = *database;
  }

  if (url->has_userinfo()) {
    endpoint.username = url->user();
    endpoint.password = url->password();
    if (!url->has_password() || endpoint.password.empty()) {
      return std::unexpected(Error("user information without a password"));
    }
  }
  return endpoint;
}

}  // namespace platform::redis
