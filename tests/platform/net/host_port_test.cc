#include "platform/net/host_port.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform::net {
namespace {

TEST(SplitHostPort, SplitsAtTheLastColonAndRefusesStrayBrackets) {
  struct Want {
    std::string_view host, port;
  };
  struct {
    std::string_view in;
    std::optional<Want> want;
    std::string_view error = "";
  } cases[] = {
      {"127.0.0.1:80", Want{"127.0.0.1", "80"}},
      {"[::1]:8080", Want{"::1", "8080"}},
      {"[fe80::1%eth0]:443", Want{"fe80::1%eth0", "443"}},
      {":80", Want{"", "80"}},
      {"host:", Want{"host", ""}},
      {"[]:1", Want{"", "1"}},
      {"host", std::nullopt, "address host: missing port in address"},
      {"[::1]", std::nullopt, "address [::1]: missing port in address"},
      {"[::1]x:80", std::nullopt, "address [::1]x:80: missing port in address"},
      {"[::1:80", std::nullopt, "address [::1:80: missing ']' in address"},
      {"::1:80", std::nullopt, "address ::1:80: too many colons in address"},
      {"[::1]:80:90", std::nullopt, "address [::1]:80:90: too many colons in address"},
      {"a[b:80", std::nullopt, "address a[b:80: unexpected '[' in address"},
      {"[a[b]:80", std::nullopt, "address [a[b]:80: unexpected '[' in address"},
      {"a]b:80", std::nullopt, "address a]b:80: unexpected ']' in address"},
      {"[ab]:8]0", std::nullopt, "address [ab]:8]0: unexpected ']' in address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = SplitHostPort(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? got->host : got.error().message());
    if (c.want) {
      EXPECT_EQ(got->host, c.want->host);
      EXPECT_EQ(got->port, c.want->port);
    } else {
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace platform::net
