#include "platform/url/public_suffix.h"

#include <gtest/gtest.h>

#include <string_view>

namespace platform::url {
namespace {

// The registrable domain decides which hosts count as one site for the limits: a miss here lets
// a client spread one site over many names, or lumps unrelated sites together.
TEST(RegistrableDomain, IsTheSuffixWithOneLabelBeforeIt) {
  struct {
    std::string_view host, want;
  } cases[] = {
      {"example.com", "example.com"},
      {"a.b.example.com", "example.com"},
      {"www.example.co.uk", "example.co.uk"},
      {"co.uk", "co.uk"},                    // a public suffix is its own
      {"user.github.io", "user.github.io"},  // a suffix that users register under
      {"localhost", "localhost"},
      {"203.0.113.7", "203.0.113.7"},  // an address is its own, never "113.7"
      {"2001:db8::1", "2001:db8::1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(RegistrableDomain(c.host), c.want);
  }
  EXPECT_EQ(PublicSuffix("www.example.co.uk"), "co.uk");
}

}  // namespace
}  // namespace platform::url
