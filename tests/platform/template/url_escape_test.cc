#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/template/url_escape_internal.h"

namespace platform::tmpl::internal {
namespace {

TEST(IsSafeURL, AllowsOnlyWebAndMailSchemes) {
  struct {
    std::string_view url;
    bool safe;
  } cases[] = {
      {"http://example.com/", true},
      {"HTTPS://example.com/", true},
      {"mailto:someone@example.com", true},
      {"/relative/path", true},
      {"icon.png", true},
      {"", true},
      // A colon after a slash belongs to the path, not to a scheme.
      {"/a:b", true},
      {"./x:y", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      // Browsers strip leading blanks before they read the scheme.
      {" javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"vbscript:msgbox", false},
      {"java\tscript:alert(1)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsSafeURL(c.url), c.safe);
  }
}

TEST(URLEscaping, NormalizeKeepsValidURLsAndQueryEscapeKeepsOneValue) {
  struct {
    std::string_view in;
    std::string_view normalized;
    std::string_view query;
  } cases[] = {
      {"https://example.com/a?b=c&d=e#f", "https://example.com/a?b=c&d=e#f",
       "https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc%26d%3De%23f"},
      {"a b\"<>'()", "a%20b%22%3C%3E%27%28%29", "a%20b%22%3C%3E%27%28%29"},
      // Existing escapes survive normalising but are escaped again inside a query value.
      {"/x%20y", "/x%20y", "%2Fx%2520y"},
      {"\xC3\xA9-._~", "%C3%A9-._~", "%C3%A9-._~"},
      {"\n\x01", "%0A%01", "%0A%01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string normalized, query;
    AppendURLNormalized(normalized, c.in);
    AppendURLQueryEscaped(query, c.in);
    EXPECT_EQ(normalized, c.normalized);
    EXPECT_EQ(query, c.query);
  }
}

}  // namespace
}  // namespace platform::tmpl::internal
