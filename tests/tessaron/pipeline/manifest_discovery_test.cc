// Discovery with the icons of a page's web app manifest: found only when switched on, and a
// manifest that cannot be used takes away nothing but its own icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_sites.h"
#include "support/images.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/pipeline/discovery.h"
#include "tessaron/scan/scan.h"
#include "tessaron/tessaron.h"

namespace tessaron {
namespace {

using test_support::FixtureSites;
using test_support::Route;
using test_support::RunOnThreads;
using test_support::SiteReply;

constexpr const char* kPage = R"(<!DOCTYPE html><html><head>
<link rel="icon" href="/16.png"><link rel="manifest" href="/app/site.webmanifest">
</head><body>Home</body></html>)";

// "path WIDTHxHEIGHT" of each icon, the host left out where it is the site's.
std::vector<std::string> listed(const FetchResult& got, const std::string& origin) {
  std::vector<std::string> out;
  for (const Icon& i : got->icons) {
    const std::string path = i.URL.starts_with(origin) ? i.URL.substr(origin.size()) : i.URL;
    out.push_back(path + " " + std::to_string(i.Width) + "x" + std::to_string(i.Height));
  }
  return out;
}

// The site's own files: the page, its one linked icon and the manifest's icons.
std::vector<Route> siteRoutes(const std::string& host, SiteReply manifest) {
  return {
      {host, "/", SiteReply{200, "text/html; charset=utf-8", kPage}},
      {host, "/16.png", SiteReply{200, "image/png", test_support::Png(16, 16)}},
      {host, "/app/icons/192.png", SiteReply{200, "image/png", test_support::Png(192, 192)}},
      {host, "/512.png", SiteReply{200, "image/png", test_support::Png(512, 512)}},
      {host, "/mono.png", SiteReply{200, "image/png", test_support::Png(96, 96)}},
      {host, "/app/site.webmanifest", std::move(manifest)},
  };
}

class ManifestDiscoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::RegisterFormats(); }
};

// The only large icons are in the manifest: found with the switch, absent without it. Declared
// sizes are not trusted (the 192 claims 48x48), the monochrome icon is no candidate, and an
// icon that the page links too is downloaded once.
TEST_F(ManifestDiscoveryTest, FindsTheManifestIconsOnlyWhenSwitchedOn) {
  const std::string manifest = R"({"name":"Site","icons":[
    {"src":"icons/192.png","sizes":"48x48","type":"image/png"},
    {"src":"/512.png","sizes":"512x512","purpose":"any maskable"},
    {"src":"/mono.png","sizes":"96x96","purpose":"monochrome"},
    {"src":"/16.png"}]})";
  FixtureSites sites(
      siteRoutes("site.test", SiteReply{200, "application/manifest+json", manifest}));
  const std::string origin = sites.Url("site.test", "");

  auto plain = sites.NewTessaron();
  FetchResult without =
      RunOnThreads(fetchIcons(plain->fetcher(), sites.Url("site.test", "/"),
                              /*discardImageBytes=*/false, plain->manifestIcons()));
  ASSERT_TRUE(without);
  EXPECT_EQ(listed(without, origin), (std::vector<std::string>{"/16.png 16x16"}));
  // Without the switch the manifest is not even fetched: the page and its four candidates.
  EXPECT_EQ(sites.Requests(), 5);

  auto switched = sites.NewTessaron(std::chrono::seconds(5), {WithManifestIcons()});
  FetchResult with =
      RunOnThreads(fetchIcons(switched->fetcher(), sites.Url("site.test", "/"),
                              /*discardImageBytes=*/false, switched->manifestIcons()));
  ASSERT_TRUE(with);
  EXPECT_EQ(listed(with, origin),
            (std::vector<std::string>{"/512.png 512x512", "/app/icons/192.png 192x192",
                                      "/16.png 16x16"}));
  // The page, the manifest, the four page candidates and the two new manifest icons.
  EXPECT_EQ(sites.Requests(), 5 + 8);
}

// A manifest that is missing, not JSON, of the wrong shape, too slow, too large or lists
// thousands of icons: discovery finds what it finds without the switch, plus at most the icons
// it can read.
TEST_F(ManifestDiscoveryTest, AnUnusableManifestChangesNothingElse) {
  std::string thousands = R"({"icons":[)";
  for (int k = 0; k < 3000; ++k)
    thousands += R"({"src":"/many/)" + std::to_string(k) + R"(.png"},)";
  thousands += R"({"src":"/512.png"}]})";
  struct {
    const char* name;
    SiteReply manifest;
    std::vector<std::string> want;
  } cases[] = {
      {"missing", SiteReply{404, "text/html", "<!DOCTYPE html><p>no such file</p>"}, {}},
      {"an HTML page with status 200",
       SiteReply{200, "text/html", "<!DOCTYPE html><p>hello</p>"},
       {}},
      {"empty", SiteReply{200, "application/manifest+json", ""}, {}},
      {"a list", SiteReply{200, "application/json", R"([{"src":"/512.png"}])"}, {}},
      {"icons an object",
       SiteReply{200, "application/json", R"({"icons":{"src":"/512.png"}})"},
       {}},
      {"cut short", SiteReply{200, "application/json", R"({"icons":[{"src":"/512.png"})"}, {}},
      {"slower than the time limit",
       SiteReply{200, "application/json", R"({"icons":[{"src":"/512.png"}]})",
                 std::chrono::milliseconds(1500)},
       {}},
      {"at the body cap",
       SiteReply{200, "application/json",
                 R"({"icons":[{"src":"/512.png"}],"pad":")" + std::string(10485760, 'x') + "\"}"},
       {}},
      // Only the first 64 entries count, so the valid icon at the end is never reached.
      {"thousands of icons", SiteReply{200, "application/json", thousands}, {}},
      {"readable, for comparison",
       SiteReply{200, "application/json", R"({"icons":[{"src":"/512.png"}]})"},
       {"/512.png 512x512"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureSites sites(siteRoutes("site.test", c.manifest));
    auto t = sites.NewTessaron(std::chrono::milliseconds(1000), {WithManifestIcons()});
    FetchResult got = RunOnThreads(fetchIcons(t->fetcher(), sites.Url("site.test", "/"),
                                              /*discardImageBytes=*/false, t->manifestIcons()));
    ASSERT_TRUE(got) << got.error().message();
    std::vector<std::string> want = c.want;
    want.push_back("/16.png 16x16");
    EXPECT_EQ(listed(got, sites.Url("site.test", "")), want);
  }
}

// The thousands of entries cost no more than kMaxManifestIcons downloads.
TEST_F(ManifestDiscoveryTest, BoundsTheDownloadsOfAManifest) {
  std::string manifest = R"({"icons":[)";
  for (int k = 0; k < 3000; ++k) {
    if (k > 0) manifest += ',';
    manifest += R"({"src":"/many/)" + std::to_string(k) + R"(.png"})";
  }
  manifest += "]}";
  FixtureSites sites(siteRoutes("site.test", SiteReply{200, "application/json", manifest}));
  auto t = sites.NewTessaron(std::chrono::seconds(5), {WithManifestIcons()});
  FetchResult got = RunOnThreads(fetchIcons(t->fetcher(), sites.Url("site.test", "/"),
                                            /*discardImageBytes=*/false, t->manifestIcons()));
  ASSERT_TRUE(got);
  // The page, the manifest, the four page candidates and the first entries of the manifest.
  EXPECT_EQ(sites.Requests(), 2 + 4 + static_cast<int>(kMaxManifestIcons));
}

}  // namespace
}  // namespace tessaron
