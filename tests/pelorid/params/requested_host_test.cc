#include "pelorid/params/requested_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelorid {
namespace {

TEST(NormalizeRequestedHost, Table) {
  struct {
    std::string_view in;
    std::optional<std::string> want;  // nullopt: fails
    std::string_view error;
  } cases[] = {
      {"  Example.COM.  ", "example.com", ""},
      {"https://Example.com:8443/path", "example.com", ""},
      {"[::1]:8080", "::1", ""},
      {"http://example.com..", "example.com.", ""},  // only one dot goes
      {"example.com/a?b#c", "example.com", ""},
      {"user:pw@Example.org", "example.org", ""},
      // Read as discovery reads URLs.
      {"example.com/?q=a|b", "example.com", ""},
      {"http://ex%61mple.com/", "example.com", ""},
      {"ex%2561mple.com", std::nullopt, ""},
      {"http://1.2.3.4.example.com/x", "1.2.3.4.example.com", ""},
      {"B\u00dcCHER.de", "b\u00fccher.de", ""},  // lower-cased beyond ASCII
      {"\u0394\u0395.gr", "\u03b4\u03b5.gr", ""},
      {"", std::nullopt, "empty host"},
      {"   ", std::nullopt, "empty host"},
      {"\u3000", std::nullopt, "empty host"},  // ideographic space is white space too
      {"http://", std::nullopt, "missing host"},
      {"exa mple.com", std::nullopt, ""},
      {"example.com:port", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = normalizeRequestedHost(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : got.error().message());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    } else if (!c.error.empty()) {
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace pelorid
