/*
 * Feeds request targets straight to ParseRequestTarget and checks the decoded path, the raw path,
 * the raw query and the authority, which comes back through its own out parameter.
 */
#include <gtest/gtest.h>

#include "platform/http/request_target_internal.h"

namespace platform::http {
namespace {

// In "/a%2Fb+c" the escape becomes a slash in path while "+" stays a plus, so only rawPath can
// still tell that slash from one that was typed.
TEST(ParseRequestTarget, AcceptsAndRejects) {
  struct Case {
    std::string_view method;
    std::string_view target;
    bool ok;
    // The defaults let a rejected case end at ok, and let an accepted one omit trailing parts it
    // expects to be empty.
    std::string_view path = "";
    std::string_view rawPath = "";
    std::string_view rawQuery = "";
    std::string_view authority = "";
  } cases[] = {
      {"GET", "/a%20b?x=1&y", true, "/a b", "/a%20b", "x=1&y"},
      {"GET", "/a%2Fb+c", true, "/a/b+c", "/a%2Fb+c"},
      {"GET", "/?", true, "/", "/", ""},
      {"GET", "//a/b", true, "//a/b", "//a/b"},  // origin form: no authority
      {"GET", "http://h:8080/a?b=1", true, "/a", "/a", "b=1", "h:8080"},
      {"GET", "HTTP://user:pw@h/a", true, "/a", "/a", "", "h"},
      {"GET", "http://h", true, "/", "", "", "h"},
      {"GET", "http://[::1]:80/x", true, "/x", "/x", "", "[::1]:80"},
      {"OPTIONS", "*", true, "/", "*"},
      {"CONNECT", "h:443", true, "/", "", "", "h:443"},
      {"GET", "/%zz", false},
      {"GET", "/%4", false},
      {"GET", "/a?%zz", true, "/a", "/a", "%zz"},  // queries are decoded by their readers
      {"GET", "abc", false},
      {"GET", ":x", false},
      {"GET", "http://h/%zz", false},
      {"GET", "http://h:port/", false},
      {"GET", "http://h^/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    Request r;
    r.method = c.method;
    r.target = c.target;
    std::string authority;
    ASSERT_EQ(internal::ParseRequestTarget(r, authority), c.ok);
    // What a failed parse leaves in the fields is not checked.
    if (!c.ok) continue;
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.rawPath, c.rawPath);
    EXPECT_EQ(r.rawQuery, c.rawQuery);
    EXPECT_EQ(authority, c.authority);
  }
}

}  // namespace
}  // namespace platform::http
