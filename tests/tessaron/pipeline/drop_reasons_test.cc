// Why each candidate of a discovery did not become an icon: one fixture candidate per reason,
// reported in candidate order, and "format not requested" added by the finder per request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_sites.h"
#include "support/images.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/pipeline/discovery.h"
#include "tessaron/pipeline/reason_for_drop.h"
#include "tessaron/tessaron.h"

namespace tessaron {
namespace {

using test_support::FixtureSites;
using test_support::RunOnThreads;
using test_support::SiteReply;

// "URL reason" of each outcome, the site's origin left out.
std::vector<std::string> lines(const std::vector<CandidateOutcome>& outcomes,
                               const std::string& origin) {
  // Keeps the order of `outcomes`, because the tests compare whole lists and one fixed index.
  std::vector<std::string> out;
  for (const CandidateOutcome& c : outcomes) {
    const std::string url = c.URL.starts_with(origin) ? c.URL.substr(origin.size()) : c.URL;
    // An empty `Reason` marks a candidate that became an icon; its line is the bare URL with no
    // trailing space.
    out.push_back(url + (c.Reason.empty() ? "" : " " + c.Reason));
  }
  return out;
}

class DropReasonsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::RegisterFormats(); }
};

TEST_F(DropReasonsTest, EveryCandidateInCandidateOrderWithWhyItWasDropped) {
  std::string page = "<!DOCTYPE html><html><head>";
  for (const char* href :
       {"/ok.png", "/i.svg", "/missing.png", "/forbidden.png", "/slow.png", "/huge.png",
        "/page.png", "/text.png", "/garbage.png", "/one.gif", "/loop.png",
        "http://127.0.0.2:{PORT}/guarded.png", "http://nowhere.test/x.png"}) {
    page += "<link rel=\"icon\" href=\"" + std::string(href) + "\">";
  }
  page += "<link rel=\"manifest\" href=\"/app.webmanifest\"></head><body>Home</body></html>";
  FixtureSites sites({
      {"site.test", "/", SiteReply{200, "text/html; charset=utf-8", page}},
      {"site.test", "/favicon.ico", SiteReply{200, "image/x-icon", test_support::Ico16And256()}},
      {"site.test", "/ok.png", SiteReply{200, "image/png", test_support::Png(32, 32)}},
      {"site.test", "/i.svg", SiteReply{200, "image/svg+xml", "<svg viewBox=\"0 0 1 1\"/>"}},
      // An error status with an image is still an icon: the status is not looked at.
      {"site.test", "/apple-touch-icon.png",
       SiteReply{404, "image/png", test_support::Png(60, 60)}},
      {"site.test", "/forbidden.png", SiteReply{403, "image/png", "forbidden"}},
      {"site.test", "/slow.png",
       SiteReply{200, "image/png", test_support::Png(48, 48), std::chrono::milliseconds(3500)}},
      {"site.test", "/huge.png",
       SiteReply{200, "image/png", test_support::Png(64, 64) + std::string(10485760, '\0')}},
      {"site.test", "/page.png", SiteReply{200, "image/png", "<!DOCTYPE html><p>no icon here</p>"}},
      {"site.test", "/text.png", SiteReply{200, "application/json", R"({"icon":false})"}},
      {"site.test", "/garbage.png",
       SiteReply{200, "image/png", std::string("\x89PNX\0\x01\x02\x03", 8)}},
      {"site.test", "/one.gif", SiteReply{200, "image/gif", test_support::Gif(1, 1)}},
      {"site.test", "/loop.png", SiteReply{302, "text/plain", "", {}, 0, "/loop.png"}},
      {"site.test", "/app.webmanifest", SiteReply{404, "text/html", "<p>gone</p>"}},
  });
  // The client's time limit is short for the slow icon only: a loaded machine must not time out
  // the others.
  auto t = sites.NewTessaron(std::chrono::milliseconds(2500), {WithManifestIcons()});
  const std::string origin = sites.Url("site.test", "");

  FetchResult got = RunOnThreads(fetchIcons(t->fetcher(), sites.Url("site.test", "/"),
                                            /*discardImageBytes=*/false, t->manifestIcons()));
  ASSERT_TRUE(got) << got.error().message();
  // The page's candidates in byte order, then the manifest's place.
  EXPECT_EQ(lines(got->candidates, origin),
            (std::vector<std::string>{
                "http://127.0.0.2:" + origin.substr(origin.rfind(':') + 1) +
                    "/guarded.png refused by address guard",
                "http://nowhere.test/x.png connection failed",
                "/apple-touch-icon-precomposed.png http status 404",
                "/apple-touch-icon.png",
                "/favicon.ico",
                "/forbidden.png http status 403",
                "/garbage.png unrecognised image format",
                "/huge.png too large",
                "/i.svg",
                "/loop.png too many redirects",
                "/missing.png http status 404",
                "/ok.png",
                "/one.gif too small",
                "/page.png not an image",
                "/slow.png timeout",
                "/text.png not an image",
                "/app.webmanifest manifest unreadable",
            }));
  EXPECT_EQ(got->icons.size(), 4u);

  // The finder adds, per request, the icons of formats it was not asked for.
  IconFinder finder = t->NewIconFinder();
  FetchResult found = RunOnThreads(finder.FetchIcons(sites.Url("site.test", "/")));
  ASSERT_TRUE(found);
  const std::vector<std::string> dropped = lines(finder.Dropped(), origin);
  EXPECT_EQ(std::count(dropped.begin(), dropped.end(), "/i.svg format not requested"), 1);
  EXPECT_EQ(dropped.size(), got->candidates.size() - 3);  // /ok.png, the ico, the 404 png stay
  finder.FormatsAllowed = {"svg", "png"};
  EXPECT_EQ(lines(finder.Dropped(), origin)[3], "/favicon.ico format not requested");
}

// Each case pins which check wins. A 404 is reported by its status even though the body starts
// like a PNG, and a declared HTML type outweighs a binary body. The type is matched without regard
// to case or parameters, and markup or plain words count as "not an image" whatever was declared.
// The 304 shows that not every status other than 200 is reported as a status.
TEST(DropReasonForBody, StatusThenDeclaredTypeThenContent) {
  struct {
    int status;
    const char* type;
    // A std::string and not a char pointer, since some bodies contain NUL bytes and need an
    // explicit length.
    std::string body;
    const char* want;
  } cases[] = {
      {404, "image/png", "\x89PNG", "http status 404"},
      {500, "", "", "http status 500"},
      {200, "text/html; charset=utf-8", "\x01\x02\x03", "not an image"},
      {200, "Application/JSON", "[]", "not an image"},
      {200, "image/png", "<html><body>hi</body></html>", "not an image"},
      {200, "", "just some words", "not an image"},
      {304, "image/x-icon", "", "not an image"},
      {200, "image/png", std::string("\0\0\x01\x02", 4), "unrecognised image format"},
      {200, "application/octet-stream", std::string("\x89PNX\0", 5), "unrecognised image format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.type + " " + c.body);
    EXPECT_EQ(dropReasonForBody(c.status, c.type, c.body), c.want);
  }
}

}  // namespace
}  // namespace tessaron
