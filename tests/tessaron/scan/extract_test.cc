#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"
#include "scan_test_util.h"
#include "tessaron/scan/scan.h"
#include "tessaron/scan/scan_internal.h"

namespace tessaron {
namespace {

using platform::url::Url;
using Links = std::vector<std::string>;

Url U(std::string_view text) {
  auto u = Url::Parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : Url();
}

Links scan(std::string_view pageURL, std::string_view html) {
  auto links = findIconLinks(U(pageURL), html);
  EXPECT_TRUE(links) << links.error().message();
  return links ? *links : Links{};
}

Links scanFixture(std::string_view pageURL, std::string_view fixture) {
  const std::string html = test_support::ReadFixture(fixture);
  EXPECT_FALSE(html.empty()) << "missing fixture " << fixture;
  return scan(pageURL, html);
}

// A page without links gives the three defaults on its scheme and host, in byte order rather
// than in the order of the default list.
TEST(FindIconLinks, PageWithoutLinksGivesTheSortedDefaults) {
  EXPECT_EQ(scanFixture("https://example.com/blog/index.html", "no_links.html"),
            (Links{"https://example.com/apple-touch-icon-precomposed.png",
                   "https://example.com/apple-touch-icon.png", "https://example.com/favicon.ico"}));
}

// One page with the usual mix: relative hrefs count from the page's directory, the rel test
// ignores case and takes any matching token, the link's own scheme gives way to the page's,
// duplicates collapse, and mask-icon, manifest, icon-192, empty hrefs and empty rels are left
// out.
TEST(FindIconLinks, ResolvesAndFiltersTheLinksOfAPage) {
  EXPECT_EQ(scanFixture("https://example.com/blog/index.html", "links.html"),
            (Links{
                "https://cdn.example.net/c.png",
                "https://example.com/apple-touch-icon-precomposed.png",
                "https://example.com/apple-touch-icon.png",
                "https://example.com/blog/i.png",
                "https://example.com/blog/img/i.png",
                "https://example.com/blog/img/pre.png",
                "https://example.com/blog/in-body.png",
                "https://example.com/blog/touch.png?v=2#top",
                "https://example.com/favicon.ico",
                "https://example.com/i.png",
                "https://other.example:8080/o.png",
            }));
}

// The base element is resolved against the page as browsers do: an absolute href moves
// everything host-less to its host and scheme; "/static/" and "assets/" name directories on
// the page's host. A scanner that took relative paths from the host's root, or ignored such a
// base, would list URLs the page never named.
TEST(FindIconLinks, BaseElement) {
  struct {
    std::string_view fixture;
    Links want;
  } cases[] = {
      {"base_other_host.html",
       {"http://own.example/own.png", "http://static.example.org/apple-touch-icon-precomposed.png",
        "http://static.example.org/apple-touch-icon.png", "http://static.example.org/assets/i.png",
        "http://static.example.org/favicon.ico", "http://static.example.org/root.png"}},
      {"base_path_absolute.html",
       {"https://example.com/apple-touch-icon-precomposed.png",
        "https://example.com/apple-touch-icon.png", "https://example.com/favicon.ico",
        "https://example.com/static/i.png", "https://example.com/up.png"}},
      // A base element outside the head is not looked at.
      {"base_relative.html",
       {"https://example.com/apple-touch-icon-precomposed.png",
        "https://example.com/apple-touch-icon.png", "https://example.com/blog/assets/i.png",
        "https://example.com/favicon.ico", "https://example.com/t.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(scanFixture("https://example.com/blog/index.html", c.fixture), c.want);
  }
}

TEST(DetermineBaseURL, FromTheFirstBaseHrefInTheHead) {
  struct {
    std::string_view head, want;
  } cases[] = {
      {"", "https://example.com/blog/index.html?q"},
      {"<base href>", "https://example.com/blog/index.html?q"},
      {"<base href='//cdn.example/x/'>", "https://cdn.example/x/"},
      {"<base href='../up/'>", "https://example.com/up/"},
      {"<base href='http://[::1/'>", "https://example.com/blog/index.html?q"},  // does not parse
      {"<base href='?other'>", "https://example.com/blog/index.html?other"},
      {"<base href='http://b\u00fccher.example/x/'>", "http://b\u00fccher.example/x/"},
      {"<base href='http://1.2.3.4.example.com/'>", "http://1.2.3.4.example.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    auto doc = docFromHTML("<html><head>" + std::string(c.head) + "</head></html>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(determineBaseURL(U("https://example.com/blog/index.html?q"), *doc).String(), c.want);
  }
}

TEST(AbsoluteURL, ResolvesAgainstTheBase) {
  struct {
    std::string_view base, ref;
    std::optional<std::string_view> want;  // nullopt: must fail
  } cases[] = {
      {"https://example.com/blog/post.html", "img/i.png", "https://example.com/blog/img/i.png"},
      {"https://example.com/blog/post.html", "./i.png", "https://example.com/blog/i.png"},
      {"https://example.com/blog/post.html", "../i.png", "https://example.com/i.png"},
      {"https://example.com/blog/post.html", "../../../i.png", "https://example.com/i.png"},
      {"https://example.com", "i.png", "https://example.com/i.png"},
      {"https://example.com:8443/a/", "/i.png", "https://example.com:8443/i.png"},
      // The scheme always comes from the base; the link's host stays its own.
      {"https://example.com/", "http://cdn.example/i.png", "https://cdn.example/i.png"},
      {"http://example.com/", "https://cdn.example/i.png", "http://cdn.example/i.png"},
      {"https://example.com/", "//cdn.example/i.png", "https://cdn.example/i.png"},
      // A scheme without a host takes the base's host.
      {"https://example.com:81/a/", "http:/i.png", "https://example.com:81/i.png"},
      // So does an empty authority, whatever the scheme: such icons live on the page's site.
      {"https://example.com:81/a/", "file:///usr/lib/R/icons/apple-touch-icon-72x72.png",
       "https://example.com:81/usr/lib/R/icons/apple-touch-icon-72x72.png"},
      {"https://example.com/a/", "http:///i.png", "https://example.com/i.png"},
      {"https://example.com/a/", "///i.png", "https://example.com/i.png"},
      {"https://example.com/a/", "http://:8080/i.png", "https://example.com/i.png"},
      // Hosts stay as written: non-ASCII names, and names that begin like an IPv4 address.
      {"https://b\u00fccher.example/", "i.png", "https://b\u00fccher.example/i.png"},
      {"https://example.com/", "//b%C3%BCcher.example/i.png", "https://b\u00fccher.example/i.png"},
      {"https://1.2.3.4.example.com/a/", "i.png", "https://1.2.3.4.example.com/a/i.png"},
      {"https://example.com/", "http://1.2.3.4.example.com/i.png",
       "https://1.2.3.4.example.com/i.png"},
      // An opaque reference keeps its opaque part under the base's scheme, host-less.
      {"https://example.com/", "data:image/png;base64,AAAA", "https:image/png;base64,AAAA"},
      // The base's user information is not handed on.
      {"https://u:p@example.com/a/", "i.png", "https://example.com/a/i.png"},
      {"https://example.com/", "http://exa mple.com/i.png", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.ref));
    auto got = absoluteURL(U(c.base), c.ref);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : got.error().message());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

// The defaults on the page keep its user information and query; defaultIconURLs, used when
// the page cannot be read, keeps neither and keeps the order of the default list.
TEST(DefaultCandidates, PageDefaultsAndSiteDefaults) {
  EXPECT_EQ(urlFromBase(U("https://u@example.com:81/blog/?lang=en#top"), "/favicon.ico"),
            "https://u@example.com:81/favicon.ico?lang=en#top");
  EXPECT_EQ(urlFromBase(U("//example.com/x"), "/favicon.ico"), "http://example.com/favicon.ico");

  auto site = defaultIconURLs("https://u@example.com:81/blog/?lang=en#top");
  ASSERT_TRUE(site);
  EXPECT_EQ(*site, (Links{"https://example.com:81/favicon.ico",
                          "https://example.com:81/apple-touch-icon.png",
                          "https://example.com:81/apple-touch-icon-precomposed.png"}));

  auto bad = defaultIconURLs("http://exa mple.com");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("parse \"http://exa mple.com\""))
      << bad.error().message();
}

TEST(ExtractIconTags, RelMatching) {
  struct {
    std::string_view rel;
    bool taken;
  } cases[] = {
      {"icon", true},
      {"ICON", true},
      {"shortcut icon", true},
      {"  icon\t", true},
      {"apple-touch-icon", true},
      {"apple-touch-icon-precomposed", true},
      {"apple-touch-icon foo", true},
      {"foo\xE3\x80\x80icon", true},  // split at ideographic space
      {"\xC4\xB0"
       "con",
       true},  // U+0130 lower-cases to "i"
      {"icon-192", false},
      {"mask-icon", false},
      {"manifest", false},
      {"icons", false},
      {"shortcut-icon", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto doc = docFromHTML("<link rel=\"" + std::string(c.rel) + "\" href=\"i.png\">");
    ASSERT_TRUE(doc);
    EXPECT_EQ(extractIconTags(*doc), c.taken ? Links{"i.png"} : Links{});
  }
}

// The href is taken as the parser gives it: character references decoded, nothing trimmed.
TEST(ExtractIconTags, HrefAsParsedInDocumentOrderWithDuplicates) {
  auto doc = docFromHTML(
      "<link rel=icon href='a.png?x=1&amp;y=2'><link REL=icon HREF=' b.png '>"
      "<link rel=icon href='a.png?x=1&amp;y=2'><link rel=icon rel=manifest href=c.png>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(extractIconTags(*doc), (Links{"a.png?x=1&y=2", " b.png ", "a.png?x=1&y=2", "c.png"}));
}

TEST(RelMatcher, IsBuiltFromTheQuotedRels) {
  const std::string_view texts[] = {"a.b", "x|y", "(z)"};
  EXPECT_EQ(regexpQuoteMetaArray(texts), (Links{"a\\.b", "x\\|y", "\\(z\\)"}));
  EXPECT_TRUE(std::regex_match("apple-touch-icon", relMatcher()));
  EXPECT_FALSE(std::regex_match("xicon", relMatcher()));
  EXPECT_FALSE(std::regex_match("Icon", relMatcher()));  // applied to lower-cased tokens
}

// 10,000 declared icons: every one listed once, sorted. De-duplication that compared each new
// link with all earlier ones would take 10^8 steps here.
TEST(FindIconLinks, TenThousandLinks) {
  std::string html = "<html><head>";
  for (int i = 0; i < 10000; ++i) {
    html += "<link rel=icon href=/i" + std::to_string(i) + ".png>";
    html += "<link rel=icon href=/i" + std::to_string(i) + ".png>";
  }
  const Links links = scan("http://example.com/", html);
  ASSERT_EQ(links.size(), 10003u);
  EXPECT_TRUE(std::is_sorted(links.begin(), links.end()));
  EXPECT_TRUE(std::adjacent_find(links.begin(), links.end()) == links.end());
  EXPECT_TRUE(std::binary_search(links.begin(), links.end(), "http://example.com/i9999.png"));
}

// A tree 200,000 elements deep: walking or freeing it recursively would overflow the stack.
TEST(FindIconLinks, DeeplyNestedPage) {
  std::string html = "<body>";
  for (int i = 0; i < 200000; ++i) html += "<span>";
  html += "<link rel=icon href=/deep.png>";
  EXPECT_EQ(scan("http://example.com/", html),
            (Links{"http://example.com/apple-touch-icon-precomposed.png",
                   "http://example.com/apple-touch-icon.png", "http://example.com/deep.png",
                   "http://example.com/favicon.ico"}));
}

// Pages that would hold the parser for long, or make it hold much memory, are given up.
// Thousands of nested divs make the tree builder quadratic (each searches the whole stack of
// open elements); short attributes cost far more as tree than as text.
TEST(DocFromHTML, GivesUpBeyondItsLimits) {
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "<div>";
  auto slow = docFromHTML(nested, ParseLimits{.maxCPU = std::chrono::milliseconds(1)});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "tessaron: could not parse html");

  std::string attrs;
  for (int i = 0; i < 20000; ++i) attrs += "<p a b c d>";
  EXPECT_TRUE(docFromHTML(attrs));
  auto big = docFromHTML(attrs, ParseLimits{.maxBytes = std::size_t{1} << 20});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "tessaron: could not parse html");
}

}  // namespace
}  // namespace tessaron
