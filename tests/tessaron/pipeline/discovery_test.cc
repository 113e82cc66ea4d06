#include "tessaron/pipeline/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_sites.h"
#include "support/images.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/tessaron.h"

namespace tessaron {
namespace {

using test_support::FixtureSites;
using test_support::RunOnThreads;
using test_support::SiteReply;

// A 16 by 16 PNG padded after its end to exactly `size` bytes.
std::string png16(std::size_t size) {
  std::string png = test_support::Png(16, 16);
  png.resize(size, '\0');
  return png;
}

struct Seen {
  std::string path;  // URL without "http://site.test:PORT" where it is on that host
  std::string format;
  std::int64_t width, height, bytes;
};

std::vector<Seen> seen(const std::vector<Icon>& icons, const std::string& origin) {
  std::vector<Seen> out;
  for (const Icon& i : icons) {
    std::string path = i.URL.starts_with(origin) ? i.URL.substr(origin.size()) : i.URL;
    out.push_back({path, i.Format, i.Width, i.Height, i.Bytes});
  }
  return out;
}

void expectSeen(const std::vector<Seen>& got, const std::vector<Seen>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].path, want[k].path);
    EXPECT_EQ(got[k].format, want[k].format);
    EXPECT_EQ(got[k].width, want[k].width);
    EXPECT_EQ(got[k].height, want[k].height);
    if (want[k].bytes >= 0) {
      EXPECT_EQ(got[k].bytes, want[k].bytes);
    }
  }
}

class DiscoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::RegisterFormats(); }
};

// A site with every kind of candidate: what fails, times out, is too big, is HTML or is one
// pixel in either direction vanishes; the rest comes out largest first, then fewer bytes, then
// by URL. The default /favicon.ico joins the declared links; the other two default paths fail.
TEST_F(DiscoveryTest, KeepsTheUsableIconsLargestFirst) {
  std::string page = "<!DOCTYPE html><html><head>";
  for (const char* href :
       {"/b.png", "/a.png", "/c.png", "/big.png", "/two.png", "/one.gif", "/flat.png",
        "/missing.png", "/page.png", "/huge.png", "/slow.png", "//cdn.test:{PORT}/logo.svg"}) {
    page += "<link rel=\"icon\" href=\"" + std::string(href) + "\">";
  }
  page += "</head><body>Home</body></html>";
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  FixtureSites sites({
      {"site.test", "/", SiteReply{200, "text/html; charset=utf-8", page}},
      {"site.test", "/b.png", SiteReply{200, "image/png", png16(500)}},
      {"site.test", "/a.png", SiteReply{200, "image/png", png16(500)}},
      {"site.test", "/c.png", SiteReply{200, "image/png", png16(300)}},
      {"site.test", "/big.png", SiteReply{200, "image/png", test_support::Png(32, 32)}},
      {"site.test", "/two.png", SiteReply{200, "image/png", test_support::Png(2, 2)}},
      {"site.test", "/one.gif", SiteReply{200, "image/gif", test_support::Gif(1, 1)}},
      {"site.test", "/flat.png", SiteReply{200, "image/png", test_support::Png(16, 1)}},
      {"site.test", "/page.png", SiteReply{200, "text/html", "<!DOCTYPE html><p>no icon here</p>"}},
      {"site.test", "/huge.png",
       SiteReply{200, "image/png", test_support::Png(64, 64) + std::string(10485760, '\0')}},
      {"site.test", "/slow.png",
       SiteReply{200, "image/png", test_support::Png(48, 48), std::chrono::milliseconds(2500)}},
      {"site.test", "/favicon.ico", SiteReply{200, "image/x-icon", test_support::Ico16And256()}},
      {"cdn.test", "/logo.svg", SiteReply{200, "image/svg+xml", svg}},
  });
  auto t = sites.NewTessaron(std::chrono::milliseconds(1000));
  const std::string origin = sites.Url("site.test", "");

  FetchResult got = RunOnThreads(fetchIcons(t->fetcher(), sites.Url("site.test", "/")));
  ASSERT_TRUE(got) << got.error().message();
  expectSeen(seen(got->icons, origin), {{sites.Url("cdn.test", "/logo.svg"), "svg", 9999, 9999,
                                         static_cast<std::int64_t>(svg.size())},
                                        {"/favicon.ico", "ico", 256, 256, -1},
                                        {"/big.png", "png", 32, 32, -1},
                                        {"/c.png", "png", 16, 16, 300},
                                        {"/a.png", "png", 16, 16, 500},
                                        {"/b.png", "png", 16, 16, 500},
                                        {"/two.png", "png", 2, 2, -1}});
  for (const Icon& icon : got->icons) {
    EXPECT_FALSE(icon.Error.has_value());
    ASSERT_NE(icon.ImageData, nullptr);
    EXPECT_EQ(icon.Sha1sum.size(), 40u);
  }
}

TEST_F(DiscoveryTest, UnreadablePageFallsBackToTheDefaultPaths) {
  FixtureSites sites({
      {"broken.test", "/", SiteReply{500, "text/html", "<!DOCTYPE html><p>down</p>"}},
      {"broken.test", "/apple-touch-icon.png",
       SiteReply{200, "image/png", test_support::Png(60, 60)}},
      {"empty.test", "/", SiteReply{200, "text/html", ""}},
  });
  auto t = sites.NewTessaron();

  // The page's query plays no part in the default candidates.
  FetchResult broken = RunOnThreads(fetchIcons(t->fetcher(), sites.Url("broken.test", "/?q=1")));
  ASSERT_TRUE(broken) << broken.error().message();
  expectSeen(seen(broken->icons, sites.Url("broken.test", "")),
             {{"/apple-touch-icon.png", "png", 60, 60, -1}});

  // Neither the page nor any default candidate: no icons, and that is no error.
  FetchResult none = RunOnThreads(fetchIcons(t->fetcher(), sites.Url("empty.test", "/")));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->icons.empty());
}

TEST_F(DiscoveryTest, FailsOnlyWhenNoCandidateListCanBeMade) {
  FixtureSites sites({});
  auto t = sites.NewTessaron();
  FetchResult got = RunOnThreads(fetchIcons(t->fetcher(), "http://[::1"));
  // A failure carries no icons: FetchResult holds either.
  EXPECT_FALSE(got);
}

// New installs the pipeline: a finder finds the icons of a named site, filtered by the
// default formats (no SVG).
TEST_F(DiscoveryTest, FinderRunsThePipeline) {
  FixtureSites sites({
      {"site.test", "/",
       SiteReply{200, "text/html",
                 "<link rel=icon href=/i.svg><link rel=apple-touch-icon href=/touch.png>"}},
      {"site.test", "/i.svg", SiteReply{200, "image/svg+xml", "<svg viewBox=\"0 0 1 1\"/>"}},
      {"site.test", "/touch.png", SiteReply{200, "image/png", test_support::Png(180, 180)}},
  });
  auto t = sites.NewTessaron();
  IconFinder finder = t->NewIconFinder();
  const std::string site = sites.Url("site.test", "").substr(std::string("http://").size());
  FetchResult got = RunOnThreads(finder.FetchIcons("  " + site + " "));
  ASSERT_TRUE(got) << got.error().message();
  expectSeen(seen(got->icons, sites.Url("site.test", "")), {{"/touch.png", "png", 180, 180, -1}});

  finder.FormatsAllowed = {"svg"};
  expectSeen(seen(finder.Icons(), sites.Url("site.test", "")), {{"/i.svg", "svg", 9999, 9999, -1}});
}

}  // namespace
}  // namespace tessaron
