// Damaged and hostile pages, converted and scanned as a fetched page is: the scan refuses a
// page only with its parse error, and otherwise lists each candidate once, in ascending byte
// order, every one a URL that parses and names a scheme. Under AddressSanitizer a read outside
// the page fails the test.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset/charset.h"
#include "platform/url/url.h"
#include "scan_test_util.h"
#include "tessaron/scan/scan.h"

namespace tessaron {
namespace {

using platform::url::Url;

// Both tests below run over each of these pages, which they load by name through ReadFixture.
constexpr std::string_view kFixtures[] = {
    "links.html",         "no_links.html",           "base_other_host.html",
    "base_relative.html", "base_path_absolute.html", "windows1252.html",
    "shift_jis.html",     "utf8_bom.html",           "utf8_meta.html"};

// Fragments that end, open or bend what a page's markup and hrefs mean.
constexpr std::string_view kFragments[] = {"<base href=\"",
                                           "<link rel=\"icon\" href=\"",
                                           "<link rel=apple-touch-icon href=",
                                           "\">",
                                           "'",
                                           "<head>",
                                           "</head>",
                                           "<svg>",
                                           "<template>",
                                           "<!--",
                                           "<![CDATA[",
                                           "../",
                                           "./",
                                           "//",
                                           "%",
                                           "%zz",
                                           "?#",
                                           ":",
                                           "@",
                                           "http://[::1]:99999/",
                                           "javascript:",
                                           "mailto:x",
                                           "\\",
                                           std::string_view("\0", 1),
                                           "\xFF",
                                           "&#0;",
                                           "&#x110000;",
                                           "<meta charset=shift_jis>"};

// The ASSERT macros in here return from this function only, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop at the first bad page.
void CheckScan(std::string_view pageURL, std::string body) {
  // The content type names no charset, so it gives the conversion no hint about the encoding of
  // the bytes.
  auto html = platform::charset::ToUTF8(std::move(body), "text/html");
  ASSERT_TRUE(html) << html.error().message();
  auto page = Url::Parse(pageURL);
  ASSERT_TRUE(page);
  auto links = findIconLinks(*page, *html);
  // A refusal is an accepted outcome, but only with exactly this message. There is no list to
  // check then, so the function returns.
  if (!links) {
    ASSERT_EQ(links.error().message(), "tessaron: could not parse html");
    return;
  }
  for (std::size_t i = 0; i < links->size(); ++i) {
    const std::string& link = (*links)[i];
    if (i > 0) {
      // A strict comparison of neighbours proves order and uniqueness for the whole list at once:
      // two equal links side by side fail, since no string is less than itself.
      ASSERT_LT((*links)[i - 1], link) << "not sorted or not unique";
    }
    auto parsed = Url::Parse(link);
    ASSERT_TRUE(parsed) << link;
    ASSERT_TRUE(parsed->HasScheme()) << link;
  }
}

TEST(FindIconLinksRobustness, TruncatedPages) {
  for (std::string_view name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string page = test_support::ReadFixture(name);
    ASSERT_FALSE(page.empty());
    for (std::size_t cut = 0; cut < page.size(); cut += 7) {
      ASSERT_NO_FATAL_FAILURE(
          CheckScan("https://example.com/blog/index.html", page.substr(0, cut)));
    }
  }
}

TEST(FindIconLinksRobustness, SplicedAndFlippedPages) {
  const std::string_view pageURLs[] = {"https://example.com/blog/index.html",
                                       "http://[2001:db8::1]:8080/a/b?q#f", "http://h"};
  std::mt19937 random(20261215);
  for (std::string_view name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string original = test_support::ReadFixture(name);
    for (int round = 0; round < 150; ++round) {
      std::string page = original;
      const int changes = 1 + static_cast<int>(random() % 6);
      for (int c = 0; c < changes; ++c) {
        const std::size_t at = random() % (page.size() + 1);
        if (random() % 4 == 0 && at < page.size()) {
          page[at] = static_cast<char>(random() % 256);
        } else {
          page.insert(at, kFragments[random() % std::size(kFragments)]);
        }
      }
      ASSERT_NO_FATAL_FAILURE(CheckScan(pageURLs[round % std::size(pageURLs)], page))
          << ::testing::PrintToString(page);
    }
  }
}

}  // namespace
}  // namespace tessaron
