#include "platform/curl/url.h"

#include <gtest/gtest.h>

#include "platform/url/url.h"

namespace platform::curl {
namespace {

TEST(Url, HostIsTheHostLibcurlConnectsTo) {
  // A parser that stops at the first dotted quad would check 8.8.8.8 here and let the transfer
  // connect to the name.
  struct {
    std::string_view in, host, hostname;
  } cases[] = {
      {"http://8.8.8.8.x.test/", "8.8.8.8.x.test", "8.8.8.8.x.test"},
      {"http://user:pw@Example.test:8080/p", "Example.test", "Example.test"},
      {"http://[::ffff:127.0.0.1]:80/", "[::ffff:127.0.0.1]", "::ffff:127.0.0.1"},
      {"http://[fe80::1%25eth0]/", "[fe80::1]", "fe80::1%eth0"},
      // libcurl reads numeric IPv4 forms as the address they denote.
      {"http://0x7f.1/", "127.0.0.1", "127.0.0.1"},
      {"http://2130706433/", "127.0.0.1", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = Url::Parse(c.in);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->Host(), c.host);
    EXPECT_EQ(u->Hostname(), c.hostname);
  }
}

TEST(Url, TextForm) {
  struct {
    std::string_view in, plain, redacted;
  } cases[] = {
      {"http://example.com", "http://example.com", "http://example.com"},
      {"http://example.com?q=1", "http://example.com?q=1", "http://example.com?q=1"},
      {"HTTP://example.com/a b", "http://example.com/a%20b", "http://example.com/a%20b"},
      {"https://u:secret@h.test:8443/x?y#z", "https://u:secret@h.test:8443/x?y#z",
       "https://u:***@h.test:8443/x?y#z"},
      {"http://u@h.test/", "http://u@h.test/", "http://u@h.test/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = Url::Parse(c.in);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->String(), c.plain);
    EXPECT_EQ(u->String(true), c.redacted);
  }
}

TEST(Url, ResolveReferences) {
  auto base = Url::Parse("http://a.test/x/y?q");
  ASSERT_TRUE(base.has_value());
  struct {
    std::string_view ref, want;
  } cases[] = {
      {"/next", "http://a.test/next"},      {"z", "http://a.test/x/z"},
      {"../z", "http://a.test/z"},          {"?r", "http://a.test/x/y?r"},
      {"//b.test/p", "http://b.test/p"},    {"https://c.test", "https://c.test"},
      {"ftp://d.test/f", "ftp://d.test/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto u = base->Resolve(c.ref);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->String(), c.want);
  }
}

TEST(Url, ParseErrorsNameTheText) {
  for (auto bad : {"http://a b/", "http://x:99999/", "no-scheme", "http://\x01/"}) {
    auto u = Url::Parse(bad);
    ASSERT_FALSE(u.has_value()) << bad;
    EXPECT_TRUE(u.error().message().starts_with("parse \"" + std::string(bad) + "\": "))
        << u.error().message();
  }
}

TEST(Url, SetHostKeepsTheRest) {
  auto u = Url::Parse("http://bücher.test:81/p?q");
  ASSERT_TRUE(u.has_value());
  ASSERT_TRUE(u->SetHost("xn--bcher-kva.test").has_value());
  EXPECT_EQ(u->String(), "http://xn--bcher-kva.test:81/p?q");
}

// The transfer form of a URL the service read: libcurl holds the host exactly as it was handed
// over (no numeric IPv4 form turned into another address behind the checker's back), and the
// other parts as Parse reads their text (escapes keep their case, the port its value).
TEST(Url, FromReadingTakesTheHostAsItIs) {
  struct {
    std::string_view in, host, text;
  } cases[] = {
      {"http://0x7f.1/", "0x7f.1", "http://0x7f.1/"},
      {"http://Example.test:080/a%3Ab?c%3Ad#e", "Example.test",
       "http://Example.test:80/a%3Ab?c%3Ad#e"},
      {"https://u:pw@h.test", "h.test", "https://u:pw@h.test"},
      {"http://[::1]:81/x?", "[::1]", "http://[::1]:81/x?"},
      {"http://h.test:/#", "h.test", "http://h.test/"},
      {"ftp://h.test/f", "h.test", "ftp://h.test/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto read = platform::url::Url::Parse(c.in);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    auto u = Url::FromReading(*read);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->Host(), c.host);
    EXPECT_EQ(u->String(), c.text);
  }
  // What libcurl refuses is refused with the text of the URL.
  for (auto bad : {"http://a!b.test/", "http://h.test:99999/"}) {
    auto u = Url::FromReading(*platform::url::Url::Parse(bad));
    ASSERT_FALSE(u.has_value()) << bad;
    EXPECT_TRUE(u.error().message().starts_with("parse \"" + std::string(bad) + "\": "))
        << u.error().message();
  }
}

}  // namespace
}  // namespace platform::curl
