#include "platform/redis/url.h"

#include <gtest/gtest.h>

namespace platform::redis {
namespace {

TEST(ParseURL, ReadsHostPortDatabaseAndCredentials) {
  struct {
    std::string_view url;
    // Rows fill the fields by position: host, port, database, username, password. The host is
    // expected without the brackets of an IPv6 literal, and the credentials already
    // percent-decoded.
    Endpoint want;
  } cases[] = {
      {"redis://127.0.0.1:6379/0", {"127.0.0.1", 6379, 0, "", ""}},
      {"redis://cache.internal", {"cache.internal", 6379, 0, "", ""}},
      {"redis://cache.internal/", {"cache.internal", 6379, 0, "", ""}},
      {"redis://[::1]:7000/15", {"::1", 7000, 15, "", ""}},
      {"redis://:s3cret@10.0.0.10:6380/2", {"10.0.0.10", 6380, 2, "", "s3cret"}},
      // Percent-encoded, so that any character can stand in a password.
      {"redis://icons:p%40ss%3Aw%2Fd@h", {"h", 6379, 0, "icons", "p@ss:w/d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = ParseURL(c.url);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->host, c.want.host);
    EXPECT_EQ(got->port, c.want.port);
    EXPECT_EQ(got->database, c.want.database);
    EXPECT_EQ(got->username, c.want.username);
    EXPECT_EQ(got->password, c.want.password);
  }
}

TEST(ParseURL, RejectsWhatItCannotUseWithoutRepeatingThePassword) {
  for (std::string_view url : {
           "",
           "127.0.0.1:6379",  // no scheme
           "http://h:6379",
           "rediss://h",  // another scheme; TLS is not offered
           "redis://",
           "redis:///0",  // no host
           "redis://h:0",
           "redis://h:65536",
           "redis://h:x",
           "redis://h/x",
           "redis://h/-1",
           "redis://h/1/2",
           "redis://h?db=1",
           "redis://h#0",
           "redis://user@h",
           "redis://:@h",  // a user without a password
           "redis://:topsecret@h:99999",
       }) {
    SCOPED_TRACE(url);
    auto got = ParseURL(url);
    ASSERT_FALSE(got.has_value());
    EXPECT_FALSE(got.error().message().empty());
    // Only the last URL puts this to the test: its password is well formed, but port 99999 exceeds
    // 65535, so the error arises with the password at hand. Messages may end up in logs, where it
    // must not appear.
    EXPECT_EQ(got.error().message().find("topsecret"), std::string::npos);
  }
}

}  // namespace
}  // namespace platform::redis
