/*
 * Checks how settings are read from environment variables and how a host typed by a user is
 * brought to one comparable form. The host table stands on its own, while the other tests set one
 * shared variable through a fixture that removes it afterwards. The host list test joins the two,
 * running list entries through the same kind of normalisation.
 */
#include "pelorid/state/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace pelorid {
namespace {

// Escapes in a host are decoded once: "ex%61mple.com" becomes "example.com", but "ex%2561mple.com"
// becomes "ex%61mple.com", which still holds a percent sign and fails.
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

// The environment belongs to the whole process, so a value left behind would leak into the next
// test. Several tests start by relying on the variable being unset.
class EnvTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("PELORID_TEST_VAR"); }
  void Set(const char* value) { setenv("PELORID_TEST_VAR", value, 1); }
};

TEST_F(EnvTest, FallbackRule) {
  EXPECT_EQ(getenvOrFallback("PELORID_TEST_VAR", "500"), "500");
  Set("   ");
  EXPECT_EQ(getenvOrFallback("PELORID_TEST_VAR", "500"), "500");
  Set(" 500");
  EXPECT_EQ(getenvOrFallback("PELORID_TEST_VAR", "x"), " 500");  // kept untrimmed
}

TEST_F(EnvTest, SwitchIsOnOnlyForExactlyTrue) {
  for (const char* off : {"TRUE", "True", " true", "true ", "1", "yes", ""}) {
    Set(off);
    EXPECT_FALSE(switchFromEnv("PELORID_TEST_VAR")) << off;
  }
  Set("true");
  EXPECT_TRUE(switchFromEnv("PELORID_TEST_VAR"));
}

TEST_F(EnvTest, ListAndSplitRules) {
  EXPECT_TRUE(stringSliceFromEnv("PELORID_TEST_VAR").empty());
  // For an unset variable the two readers differ: one gives no entries, the other a single empty
  // one. Once a value is set they agree, keeping blanks and empty pieces.
  EXPECT_EQ(splitFromEnv("PELORID_TEST_VAR"), std::vector<std::string>{""});
  Set("a, b,,c");
  std::vector<std::string> want = {"a", " b", "", "c"};
  EXPECT_EQ(stringSliceFromEnv("PELORID_TEST_VAR"), want);
  EXPECT_EQ(splitFromEnv("PELORID_TEST_VAR"), want);
}

TEST_F(EnvTest, HostListNormalisesAndDropsDuplicatesAndFailures) {
  // The first two entries both become "example.com" and are merged; the blank and the empty one
  // fail as empty hosts and are dropped.
  Set("Example.COM., https://example.com:8443/x, ,");
  EXPECT_EQ(normalizedHostListFromEnv("PELORID_TEST_VAR"), std::vector<std::string>{"example.com"});
  Set("b.org,http://,A.org,b.org");
  std::vector<std::string> want = {"b.org", "a.org"};
  EXPECT_EQ(normalizedHostListFromEnv("PELORID_TEST_VAR"), want);
}

}  // namespace
}  // namespace pelorid
