#include "pelorid/params/client_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorid {
namespace {

// The client a request counts for. A trusted proxy's last entry is the one it added; anything a
// client sends of its own, or sends without a trusted proxy, must not change whom it counts as.
TEST(ClientAddress, ThePeerOrTheLastEntryATrustedProxyAdded) {
  server srv;
  srv.trustedProxies = {*platform::net::Prefix::Parse("10.0.0.0/8"),
                        *platform::net::Prefix::Parse("::1/128")};
  struct {
    const char* what;
    std::string peer;
    std::vector<std::string> forwardedFor;  // one header line each
    std::string want;
  } cases[] = {
      {"untrusted peer", "203.0.113.9:4000", {"198.51.100.1"}, "203.0.113.9"},
      {"trusted, one entry", "10.1.2.3:4000", {"198.51.100.1"}, "198.51.100.1"},
      {"trusted, the last of a chain",
       "10.1.2.3:4000",
       {"192.0.2.66, 198.51.100.1"},
       "198.51.100.1"},
      {"trusted, the last of several lines",
       "10.1.2.3:4000",
       {"192.0.2.66", "198.51.100.1 "},
       "198.51.100.1"},
      {"trusted without the header", "10.1.2.3:4000", {}, "10.1.2.3"},
      {"trusted, an entry that is no address", "10.1.2.3:4000", {"unknown"}, "10.1.2.3"},
      {"trusted IPv6 peer", "[::1]:4000", {"2001:DB8::7"}, "2001:db8::7"},
      {"IPv4-mapped peer", "[::ffff:10.1.2.3]:4000", {"198.51.100.1"}, "198.51.100.1"},
      {"untrusted IPv6 peer", "[2001:db8::2]:4000", {"198.51.100.1"}, "2001:db8::2"},
      {"unknown peer", "", {"198.51.100.1"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::http::Request r;
    r.remoteAddr = c.peer;
    for (const std::string& line : c.forwardedFor) r.header.Add("X-Forwarded-For", line);
    EXPECT_EQ(clientAddress(srv, r), c.want);
  }
}

}  // namespace
}  // namespace pelorid
