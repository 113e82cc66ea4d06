// The manifest side of the page scan: which link names the manifest, and which of its icons
// become candidates.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"
#include "tessaron/scan/scan.h"

namespace tessaron {
namespace {

using platform::url::Url;
using Links = std::vector<std::string>;

// A parse failure is recorded with EXPECT_TRUE, which unlike ASSERT_TRUE may stand in a function
// that returns a value. The caller then goes on with a default Url, so an empty result is never
// dereferenced.
Url U(std::string_view text) {
  auto u = Url::Parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : Url();
}

TEST(ScanPage, ManifestLink) {
  // `head` is the markup placed inside the page's head element, and an empty `want` means that the
  // scan succeeds but finds no manifest.
  struct {
    const char* name;
    std::string head;
    std::string want;
  } cases[] = {
      {"none", R"(<link rel="icon" href="/i.png">)", ""},
      {"relative to the page's directory", R"(<link rel="manifest" href="site.webmanifest">)",
       "https://example.com/app/site.webmanifest"},
      {"rel matched as icon rels: case and further tokens",
       R"(<link rel="preload MANIFEST" href="/m.json">)", "https://example.com/m.json"},
      {"the first of two",
       R"(<link rel="manifest" href="/a.json"><link rel="manifest" href="/b.json">)",
       "https://example.com/a.json"},
      {"an empty href is passed over",
       R"(<link rel="manifest" href=""><link rel="manifest" href="/b.json">)",
       "https://example.com/b.json"},
      {"takes the page's scheme, keeps its own host",
       R"(<link rel="manifest" href="http://cdn.example.net/m.json">)",
       "https://cdn.example.net/m.json"},
      {"follows the base element",
       R"(<base href="https://static.example.org/x/"><link rel="manifest" href="m.json">)",
       "https://static.example.org/x/m.json"},
      {"a token that only contains the word", R"(<link rel="manifests" href="/m.json">)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page lies in /app/ so that the two kinds of relative href give different results:
    // "site.webmanifest" becomes /app/site.webmanifest, while "/m.json" starts at the root. Its
    // https scheme is what the http link to the other host has to take over.
    auto got = scanPage(U("https://example.com/app/index.html"),
                        "<!DOCTYPE html><html><head>" + c.head + "</head><body></body></html>");
    // The error text is read only when the scan failed. A failure here ends the whole test, so the
    // cases after it do not run.
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->manifest, c.want);
  }
}

// A manifest link never becomes an icon candidate itself.
TEST(ScanPage, ManifestIsNotACandidate) {
  // The first link carries both tokens and the second only "manifest". So /m.json is expected as
  // manifest and as icon, and /n.json as neither. The other three icons are expected although the
  // page links none of them. They come in byte order: "apple-touch-icon-precomposed.png" precedes
  // "apple-touch-icon.png" because '-' (0x2D) is less than '.' (0x2E).
  auto got =
      scanPage(U("https://example.com/"),
               R"(<link rel="manifest icon" href="/m.json"><link rel="manifest" href="/n.json">)");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->manifest, "https://example.com/m.json");
  // rel "manifest icon" also names an icon: that one link is both, as its rel says.
  EXPECT_EQ(got->icons, (Links{"https://example.com/apple-touch-icon-precomposed.png",
                               "https://example.com/apple-touch-icon.png",
                               "https://example.com/favicon.ico", "https://example.com/m.json"}));
}

TEST(ManifestIconURLs, TakesTheIconsThatStandForTheSite) {
  const Url base = U("https://example.com/app/manifest.json");
  // An empty `want` still calls for a successful result, which sets a manifest with no suitable
  // icon apart from the rejected texts of the next test. Purposes are compared as whole tokens
  // without regard to case: "MONOCHROME Maskable" counts through its second token, while
  // "anything" does not count as "any".
  struct {
    const char* name;
    std::string json;
    Links want;
  } cases[] = {
      {"src relative to the manifest, in manifest order",
       R"({"icons":[{"src":"i/512.png","sizes":"512x512"},{"src":"/192.png","sizes":"192x192"}]})",
       {"https://example.com/app/i/512.png", "https://example.com/192.png"}},
      {"purpose any, maskable, absent, empty, of another type or in upper case",
       R"({"icons":[{"src":"a","purpose":"any"},{"src":"b","purpose":"maskable"},{"src":"c"},
          {"src":"d","purpose":"  "},{"src":"e","purpose":7},{"src":"f","purpose":"MONOCHROME Maskable"}]})",
       {"https://example.com/app/a", "https://example.com/app/b", "https://example.com/app/c",
        "https://example.com/app/d", "https://example.com/app/e", "https://example.com/app/f"}},
      {"monochrome only, or a purpose nobody knows, is no site icon",
       R"({"icons":[{"src":"m","purpose":"monochrome"},{"src":"x","purpose":"anything"}]})",
       {}},
      {"entries without a usable src are passed over",
       R"({"icons":[1,"s",{"src":""},{"src":3},{"sizes":"1x1"},null,{"src":"ok"}]})",
       {"https://example.com/app/ok"}},
      {"another host keeps its host and takes the manifest's scheme",
       R"({"icons":[{"src":"http://cdn.example.net/i.png"}]})",
       {"https://cdn.example.net/i.png"}},
      {"no icons member", R"({"name":"App"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = manifestIconURLs(base, c.json);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ManifestIconURLs, RejectsWhatIsNoManifest) {
  // The brackets balance, so this is well-formed JSON; inside the object it nests 41 levels deep,
  // and the depth is what has to be refused.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // A braced list in a range-for needs elements of one type, hence the std::string around each
  // literal; the last element already is one through the concatenation. The seventh text lacks
  // only its closing brace.
  for (const std::string& text :
       {std::string(""), std::string("<!DOCTYPE html><p>not found</p>"), std::string("[]"),
        std::string("\"icons\""), std::string(R"({"icons":{"src":"a.png"}})"),
        std::string(R"({"icons":"a.png"})"), std::string(R"({"icons":[{"src":"a.png"}])"),
        "{\"icons\":" + deep + "}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(manifestIconURLs(U("https://example.com/m.json"), text).has_value());
  }
}

// A manifest that lists thousands of icons adds no more than kMaxManifestIcons candidates: the
// first ones, in order.
TEST(ManifestIconURLs, LooksAtTheFirstEntriesOnly) {
  std::string json = R"({"icons":[)";
  for (int k = 0; k < 5000; ++k) {
    // JSON allows no comma after the last element, so the comma goes before each entry but the
    // first.
    if (k > 0) json += ',';
    json += R"({"src":"/)" + std::to_string(k) + R"(.png"})";
  }
  json += "]}";
  auto got = manifestIconURLs(U("https://example.com/m.json"), json);
  ASSERT_TRUE(got);
  // This has to hold before front() and back() are called, which an empty list does not allow.
  ASSERT_EQ(got->size(), kMaxManifestIcons);
  EXPECT_EQ(got->front(), "https://example.com/0.png");
  // The names count from 0, so the last entry kept carries the limit less one.
  EXPECT_EQ(got->back(), "https://example.com/" + std::to_string(kMaxManifestIcons - 1) + ".png");
}

}  // namespace
}  // namespace tessaron
