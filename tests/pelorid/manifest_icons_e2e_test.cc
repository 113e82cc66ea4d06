// Web app manifest icons through the real binary: MANIFEST_ICONS "true" adds them; without it
// every answer is the one the site gives when its manifest has nothing to offer.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixture_server.h"
#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"

namespace pelorid {

using namespace test_support;
namespace {

// Many modern sites: a small favicon on the page, the large icons only in the manifest.
std::map<std::string, test_support::Reply> SiteFiles(std::string manifest) {
  return {
      {"/", File(R"(<!doctype html><html><head>
<link rel="icon" href="/32.png"><link rel="manifest" href="/manifest.json">
</head><body>hello</body></html>)",
                 "text/html; charset=utf-8")},
      {"/32.png", File(test_support::Png(32, 32), "image/png")},
      {"/manifest.json", File(std::move(manifest), "application/manifest+json")},
      {"/icons/192.png", File(test_support::Png(192, 192), "image/png")},
      {"/icons/512.png", File(test_support::Png(512, 512), "image/png")},
  };
}

constexpr const char* kManifest =
    R"({"name":"Site","icons":[{"src":"icons/192.png","sizes":"192x192"},)"
    R"({"src":"icons/512.png","sizes":"512x512","purpose":"any maskable"}]})";

Env WithFixtures(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

Response Get(const RunningPelorid& p, const std::string& target) {
  return HttpRequest(p.port, "GET", target);
}

// "path WIDTHxHEIGHT" of each icon of an icon-list body, in order.
std::vector<std::string> Listed(const Site& site, const std::string& body) {
  static const std::regex record(R"re("url":"([^"]*)","width":(\d+),"height":(\d+))re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), record);
       it != std::sregex_iterator(); ++it) {
    std::string url = (*it)[1];
    if (url.starts_with(site.Url(""))) url.erase(0, site.Url("").size());
    out.push_back(url + " " + (*it)[2].str() + "x" + (*it)[3].str());
  }
  return out;
}

TEST(ManifestIcons, FoundWithTheSwitchAbsentWithoutIt) {
  Site site(SiteFiles(kManifest));
  RunningPelorid plain(WithFixtures());
  RunningPelorid switched(WithFixtures({{"MANIFEST_ICONS", "true"}}));
  RunningPelorid notExactlyTrue(WithFixtures({{"MANIFEST_ICONS", "TRUE"}}));
  using Lines = std::vector<std::string>;
  const std::string icons = "/allicons.json?url=" + site.Host();
  EXPECT_EQ(Listed(site, Get(plain, icons).body), (Lines{"/32.png 32x32"}));
  EXPECT_EQ(Listed(site, Get(notExactlyTrue, icons).body), (Lines{"/32.png 32x32"}));
  EXPECT_EQ(Listed(site, Get(switched, icons).body),
            (Lines{"/icons/512.png 512x512", "/icons/192.png 192x192", "/32.png 32x32"}));

  // The best icon for a large size is the manifest's, and only with the switch.
  const std::string best = "/icon?size=120..192..256&url=" + site.Host();
  const Response found = Get(switched, best);
  EXPECT_EQ(found.status, 302);
  EXPECT_EQ(found.header.Get("Location"), site.Url("/icons/192.png"));
  EXPECT_TRUE(Get(plain, best).header.Get("Location").starts_with("/lettericons/"));
}

// With the switch on, a site whose manifest is broken gets, byte for byte, the answers that an
// instance without the switch gives.
TEST(ManifestIcons, ABrokenManifestChangesNoAnswer) {
  RunningPelorid plain(WithFixtures());
  RunningPelorid switched(WithFixtures({{"MANIFEST_ICONS", "true"}}));
  for (const std::string& manifest :
       {std::string("<!doctype html><p>oops</p>"), std::string(R"({"icons":"icons/512.png"})"),
        std::string(R"(["icons/512.png"])")}) {
    SCOPED_TRACE(manifest);
    Site site(SiteFiles(manifest));
    for (const std::string query :
         {"/allicons.json?url=", "/icons?url=", "/icon?size=120..192..256&url="}) {
      SCOPED_TRACE(query);
      const Response a = Get(plain, query + site.Host());
      const Response b = Get(switched, query + site.Host());
      EXPECT_EQ(a.status, b.status);
      EXPECT_EQ(a.header.Get("Location"), b.header.Get("Location"));
      EXPECT_EQ(a.body, b.body);
    }
  }
}

}  // namespace
}  // namespace pelorid
