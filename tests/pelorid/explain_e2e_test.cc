// Why candidates were dropped, through the real binary: "explain=true" adds the list to the
// JSON answer and to the icons page, also when the answer comes from the cache; without it the
// answers are what they were.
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

std::map<std::string, test_support::Reply> SiteFiles() {
  return {
      {"/", File(R"(<!doctype html><html><head>
<link rel="icon" href="/32.png"><link rel="icon" href="/logo.svg"><link rel="icon" href="/page.png">
</head><body>hello</body></html>)",
                 "text/html; charset=utf-8")},
      {"/32.png", File(test_support::Png(32, 32), "image/png")},
      {"/favicon.ico", File(test_support::Gif(1, 1), "image/x-icon")},
      {"/logo.svg", File(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", "image/svg+xml")},
      {"/page.png", File("<!doctype html><p>moved</p>", "text/html")},
  };
}

Env WithFixtures(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

Response Get(const RunningPelorid& p, const std::string& target) {
  return HttpRequest(p.port, "GET", target);
}

TEST(Explain, ListsTheDroppedCandidatesAfterTheIcons) {
  Site site(SiteFiles());
  RunningPelorid p(WithFixtures());
  const std::string plain = Get(p, "/allicons.json?url=" + site.Host()).body;
  ASSERT_TRUE(plain.ends_with("]}\n")) << plain;
  EXPECT_EQ(plain.find("dropped"), std::string::npos);

  const std::string dropped =
      R"(,"dropped":[{"url":")" + site.Url("/apple-touch-icon-precomposed.png") +
      R"(","reason":"http status 404"},{"url":")" + site.Url("/apple-touch-icon.png") +
      R"(","reason":"http status 404"},{"url":")" + site.Url("/favicon.ico") +
      R"(","reason":"too small"},{"url":")" + site.Url("/logo.svg") +
      R"(","reason":"format not requested"},{"url":")" + site.Url("/page.png") +
      R"(","reason":"not an image"}]})" + "\n";
  const std::string want = plain.substr(0, plain.size() - 2) + dropped;
  // The second answer comes from the cache, which kept the reasons.
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const Response r = Get(p, "/allicons.json?url=" + site.Host() + "&explain=true");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, want);
  }
  // Requested, the SVG is an icon and no longer dropped.
  const std::string withSvg =
      Get(p, "/allicons.json?url=" + site.Host() + "&formats=png,svg&explain=true").body;
  EXPECT_EQ(withSvg.find("format not requested"), std::string::npos);
  EXPECT_NE(withSvg.find(R"("format":"svg")"), std::string::npos);
  // Only exactly "true" asks.
  EXPECT_EQ(Get(p, "/allicons.json?url=" + site.Host() + "&explain=TRUE").body, plain);
}

TEST(Explain, TheIconsPageShowsTheSameList) {
  Site site(SiteFiles());
  RunningPelorid p(WithFixtures());
  const Response plain = Get(p, "/icons?url=" + site.Host());
  EXPECT_EQ(plain.body.find("Not used"), std::string::npos);
  const Response explained = Get(p, "/icons?url=" + site.Host() + "&explain=true");
  EXPECT_EQ(explained.status, 200);
  for (const char* row :
       {"<td class=\"reason\">http status 404</td>", "<td class=\"reason\">too small</td>",
        "<td class=\"reason\">format not requested</td>",
        "<td class=\"reason\">not an image</td>"}) {
    EXPECT_NE(explained.body.find(row), std::string::npos) << row;
  }
  // A site without any icon: the page says why, under the error.
  Site empty({{"/", File("<!doctype html><p>bare</p>", "text/html")}});
  const Response none = Get(p, "/icons?url=" + empty.Host() + "&explain=true");
  EXPECT_EQ(none.status, 404);
  EXPECT_NE(none.body.find("this poor site has no icons at all"), std::string::npos);
  EXPECT_NE(none.body.find(empty.Url("/favicon.ico")), std::string::npos);
}

}  // namespace
}  // namespace pelorid
