#include "platform/url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {
namespace {

std::string resolved(std::string_view base, std::string_view ref) {
  auto b = Url::Parse(base);
  auto r = Url::Parse(ref);
  if (!b || !r) return "PARSE ERROR";
  auto t = b->Resolve(*r);
  return t ? std::string(t->String()) : "ERROR " + t.error().message();
}

// The examples of RFC 3986 section 5.4. The abnormal ".." above the root must be dropped, not
// kept in the path: a resolver that keeps it names URLs the page never meant.
TEST(UrlResolve, FollowsRfc3986Examples) {
  struct {
    std::string_view ref, want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      {"HTTPS://h/x/../y", "https://h/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(resolved("http://a/b/c/d;p?q", c.ref), c.want);
  }
}

TEST(UrlResolve, EdgeBases) {
  // A host without a path resolves a relative path from the root.
  EXPECT_EQ(resolved("https://h", "i.png"), "https://h/i.png");
  // The base's user information, port and query belong to its authority and path.
  EXPECT_EQ(resolved("http://u@h:81/d/p?q", "i.png"), "http://u@h:81/d/i.png");
  // A merged path that starts with "//" must not turn into an authority.
  EXPECT_EQ(resolved("x:/a/b", "..//c"), "x:/.//c");
  // Without any scheme there is nothing to resolve against.
  EXPECT_TRUE(resolved("/a/b", "c").starts_with("ERROR"));
  // An absolute reference needs no absolute base.
  EXPECT_EQ(resolved("/a/b", "http://h/./x"), "http://h/x");
}

TEST(RemoveDotSegments, Rfc3986Examples) {
  struct {
    std::string_view in, want;
  } cases[] = {{"/a/b/c/./../../g", "/a/g"},
               {"mid/content=5/../6", "mid/6"},
               {"/..", "/"},
               {"/.", "/"},
               {"../a", "a"},
               {"a/..", "/"},
               {"", ""},
               {"/a//../b", "/a/b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RemoveDotSegments(c.in), c.want);
  }
}

TEST(UrlParse, AcceptsAndRejects) {
  struct {
    std::string_view in;
    std::optional<std::string_view> want;  // text form; nullopt: must fail
  } cases[] = {
      {"https://example.com/a?b#c", "https://example.com/a?b#c"},
      {"HTTP://Example.COM/", "http://Example.COM/"},  // scheme lowered, host as written
      {"//cdn.example/i.png", "//cdn.example/i.png"},
      {"img/i.png", "img/i.png"},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      // What a browser tolerates in a link target is encoded, not refused.
      {"/my icon.png", "/my%20icon.png"},
      {"/caf\xc3\xa9.png?x=a|b", "/caf%C3%A9.png?x=a%7Cb"},
      {"/100%.png", "/100%25.png"},
      {"/ok%20.png", "/ok%20.png"},
      {"  /i.png\n", "/i.png"},
      {"/a\tb\nc.png", "/abc.png"},
      {"/i.png#a#b", "/i.png#a%23b"},
      {"", ""},
      // The authority is taken as written.
      {"http://exa mple.com/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://h:8x/", std::nullopt},
      {"http://h\xc3\xa9.example/", "http://h\xc3\xa9.example/"},
      {"a b:c", std::nullopt},  // not a scheme, and a colon in a first relative segment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = Url::Parse(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? got->String() : "");
    if (c.want) {
      EXPECT_EQ(got->String(), *c.want);
    }
  }
}

// The host as every reader of a URL sees it: the requested site, page and icon URLs, base hrefs
// and redirect targets all go through this one reading.
TEST(UrlParse, HostEdgeCases) {
  struct {
    std::string_view in;
    std::optional<std::string_view> host;  // Host(); nullopt: must fail
    std::string_view hostname = "";        // Hostname(), when it differs from Host()
    std::optional<std::string_view> port = std::nullopt;
    std::string_view text = "";  // String(), when it differs from the input
  } cases[] = {
      // Non-ASCII names are kept in UTF-8; IDNA is the business of whoever connects.
      {"http://b\u00fccher.example/x", "b\u00fccher.example"},
      {"http://nicht-d\u00e4.invalid", "nicht-d\u00e4.invalid"},
      // Escapes in a name are decoded, once, and must spell a name's characters.
      {"http://b%C3%BCcher.example/", "b\u00fccher.example", "", std::nullopt,
       "http://b\u00fccher.example/"},
      {"http://ex%61mple.com/", "example.com", "", std::nullopt, "http://example.com/"},
      {"http://ex%2561mple.com/", std::nullopt},
      {"http://ex%2Fmple.com/", std::nullopt},
      {"http://ex%00mple.com/", std::nullopt},
      {"http://ex%zzmple.com/", std::nullopt},
      {"http://b%C3cher.example/", std::nullopt},  // not UTF-8
      {"http://b\xff"
       "cher.example/",
       std::nullopt},
      // A host is an IPv4 address only when the whole host is one.
      {"http://127.0.0.2.example.test/", "127.0.0.2.example.test"},
      {"http://1.2.3.4.example.com:8080/p", "1.2.3.4.example.com", "", "8080"},
      {"http://127.0.0.1/", "127.0.0.1"},
      {"http://[::1]:8080/", "[::1]", "::1", "8080"},
      {"http://[::ffff:127.0.0.1]/", "[::ffff:127.0.0.1]", "::ffff:127.0.0.1"},
      {"http://[::1]x/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[example.com]/", std::nullopt},
      {"http://[fe80::1%25eth0]/", std::nullopt},
      // Letters keep their case.
      {"HTTP://Example.COM/", "Example.COM", "", std::nullopt, "http://Example.COM/"},
      // Empty authorities have an empty host.
      {"http:///x", ""},
      {"///x", ""},
      {"file:///usr/lib/icon.png", ""},
      {"http://:8080/", "", "", "8080"},
      {"http://h:/", "h", "", ""},
      {"http://h:8x/", std::nullopt},
      {"http://h:1:2/", std::nullopt},
      {"http://exa mple.com/", std::nullopt},
      {"http://h<x/", std::nullopt},
      // The last "@" ends the user information.
      {"http://u@v@h/", "h", "", std::nullopt, "http://u%40v@h/"},
      // Characters a browser tolerates after the host are encoded, not refused.
      {"http://h/a|b", "h", "", std::nullopt, "http://h/a%7Cb"},
      {"http://h/?q=a|b", "h", "", std::nullopt, "http://h/?q=a%7Cb"},
      {"h/?q=a|b", "", "", std::nullopt, "h/?q=a%7Cb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = Url::Parse(c.in);
    ASSERT_EQ(got.has_value(), c.host.has_value()) << (got ? got->String() : "");
    if (!c.host) continue;
    EXPECT_EQ(got->Host(), *c.host);
    EXPECT_EQ(got->Hostname(), c.hostname.empty() ? *c.host : c.hostname);
    EXPECT_EQ(got->Port(), c.port);
    EXPECT_EQ(got->String(), c.text.empty() ? c.in : c.text);
    // The text form reads back as the same URL.
    auto again = Url::Parse(got->String());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Host(), got->Host());
  }
}

TEST(UrlParse, ErrorNamesTheText) {
  auto got = Url::Parse("http://exa mple.com/");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("parse \"http://exa mple.com/\": "))
      << got.error().message();
}

TEST(Url, Parts) {
  auto u = Url::Parse("https://user:pw@[::1]:8443/a/b?q=1#frag");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->HasScheme());
  EXPECT_EQ(u->Scheme(), "https");
  EXPECT_TRUE(u->HasAuthority());
  EXPECT_EQ(u->UserInfo(), "user:pw");
  EXPECT_EQ(u->Host(), "[::1]");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->HostAndPort(), "[::1]:8443");
  EXPECT_EQ(u->Path(), "/a/b");
  EXPECT_EQ(u->Query(), "q=1");
  EXPECT_EQ(u->Fragment(), "frag");

  auto rel = Url::Parse("x/y");
  ASSERT_TRUE(rel);
  EXPECT_FALSE(rel->HasScheme());
  EXPECT_FALSE(rel->HasAuthority());
  EXPECT_EQ(rel->Host(), "");
  EXPECT_EQ(rel->Port(), std::nullopt);
  EXPECT_EQ(rel->Query(), std::nullopt);
  EXPECT_EQ(rel->UserInfo(), std::nullopt);
}

TEST(Url, Setters) {
  auto u = Url::Parse("http://user@h:81/p?q#f");
  ASSERT_TRUE(u);
  ASSERT_TRUE(u->SetScheme("HTTPS"));
  EXPECT_FALSE(u->SetScheme("1http"));
  u->SetPath("/favicon.ico");
  EXPECT_EQ(u->String(), "https://user@h:81/favicon.ico?q#f");
  u->SetPath("/a b");
  EXPECT_EQ(u->Path(), "/a%20b");
  u->RemoveUserInfo();
  EXPECT_EQ(u->String(), "https://h:81/a%20b?q#f");

  // A path-absolute reference takes a host; the copy it came from is untouched.
  auto ref = Url::Parse("/i.png");
  ASSERT_TRUE(ref);
  Url copy = *ref;
  ASSERT_TRUE(copy.SetHostAndPort(u->HostAndPort()));
  EXPECT_EQ(copy.String(), "//h:81/i.png");
  EXPECT_EQ(ref->String(), "/i.png");
  ASSERT_TRUE(copy.SetHostAndPort("other"));
  EXPECT_EQ(copy.String(), "//other/i.png");

  // A rootless path cannot follow an authority, and user information is not a host.
  auto opaque = Url::Parse("data:x");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->SetHostAndPort("h"));
  EXPECT_EQ(opaque->String(), "data:x");
  EXPECT_FALSE(copy.SetHostAndPort("u@h"));
  EXPECT_FALSE(copy.SetHostAndPort("h h"));
  EXPECT_FALSE(copy.SetHostAndPort("h:8x"));
  // An address literal ends at its bracket, not at a NUL inside it.
  EXPECT_FALSE(copy.SetHostAndPort(std::string_view("[::1\0x]", 7)));
  EXPECT_FALSE(Url::Parse(std::string_view("http://[::1\0x]/", 15)));
  EXPECT_EQ(copy.String(), "//other/i.png");
}

// What HostOnlyDomains keeps of a site: scheme and host with port, from the one reading of it,
// whatever else it held.
TEST(Url, SchemeAndHost) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"https://u:p@Example.com:8443/a/b?c#d", "https://Example.com:8443"},
      {"http://b%C3%BCcher.example/x", "http://b\u00fccher.example"},
      {"http://[::1]:81/x", "http://[::1]:81"},
      {"http://h:/x", "http://h:"},
      // No authority at all: an empty host.
      {"http:example.com", "http://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto u = Url::Parse(c.in);
    ASSERT_TRUE(u);
    const Url cut = u->SchemeAndHost();
    EXPECT_EQ(cut.String(), c.want);
    auto again = Url::Parse(cut.String());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->String(), cut.String());
    EXPECT_EQ(again->HostAndPort(), u->HostAndPort());
  }
}

}  // namespace
}  // namespace platform::url
