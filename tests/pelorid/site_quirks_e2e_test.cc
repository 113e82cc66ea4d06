// Sites that answer oddly, through the real binary: content codings other than the gzip that
// the client offers, a redirect status without a target, an error page with an inline svg.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture_server.h"
#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"

namespace pelorid {

using namespace test_support;
namespace {

Env WithFixtures(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

Response Get(const RunningPelorid& p, const std::string& target) {
  return HttpRequest(p.port, "GET", target);
}

test_support::Reply Coded(std::string body, std::string coding, std::string type = "image/png") {
  return test_support::Reply{
      200,
      {{"Content-Type", std::move(type)}, {"Content-Encoding", std::move(coding)}},
      std::move(body)};
}

// The JSON record of a measured PNG icon, up to its digest.
std::string PngRecord(const Site& site, const std::string& path, int edge, std::size_t bytes) {
  const std::string n = std::to_string(edge);
  return "{\"url\":\"" + site.Url(path) + "\",\"width\":" + n + ",\"height\":" + n +
         ",\"format\":\"png\",\"bytes\":" + std::to_string(bytes) + ",\"error\":null,";
}

// The content length that the fetch log shows for a successful GET of `url`, or nullopt.
std::optional<long long> LoggedLength(const std::string& log, const std::string& url) {
  std::smatch m;
  const std::regex line("http:  [0-9/]+ [0-9:.]+ GET " +
                        std::regex_replace(url, std::regex(R"([.?*+])"), R"(\$&)") +
                        R"( 200 [0-9]+\.[0-9]{2}ms (-?[0-9]+)\n)");
  if (!std::regex_search(log, m, line)) return std::nullopt;
  return std::stoll(m[1]);
}

// Misconfigured servers label bodies with codings that are none ("utf-8") or that nobody asked
// for: such a body is taken as it came, so a page keeps its declared icons and an icon is
// measured, where failing the whole fetch would lose them. gzip is still undone.
TEST(SiteQuirks, BodiesInCodingsOtherThanGzipArePassedOnAsTheyCame) {
  const std::string png40 = test_support::Png(40, 40);
  const std::string png48 = test_support::Png(48, 48);
  const std::string png56 = test_support::Png(56, 56);
  const std::string png64 = test_support::Png(64, 64);
  const std::string page = R"(<!doctype html><html><head>
<link rel="icon" href="/x-foo.png"><link rel="icon" href="/deflate.png">
<link rel="icon" href="/utf-8.png"><link rel="icon" href="/gzip.png">
<link rel="icon" href="/compressed.png">
</head><body>hello</body></html>)";
  Site site({
      {"/", Coded(page, "utf-8", "text/html; charset=utf-8")},
      {"/x-foo.png", Coded(png40, "x-foo")},
      {"/deflate.png", Coded(png48, "deflate")},  // labelled, not compressed
      {"/utf-8.png", Coded(png56, "utf-8")},
      {"/gzip.png", Coded(test_support::Gzip(png64), "gzip")},
      // Really compressed: not undone, so these bytes are no image.
      {"/compressed.png", Coded(test_support::Deflate(png40), "deflate")},
  });
  RunningPelorid p(WithFixtures());
  const Response r = Get(p, "/allicons.json?explain=true&url=" + site.Host());
  ASSERT_EQ(r.status, 200) << r.body;
  std::size_t at = 0;
  for (const auto& [path, edge, bytes] :
       std::vector<std::tuple<std::string, int, std::size_t>>{{"/gzip.png", 64, png64.size()},
                                                              {"/utf-8.png", 56, png56.size()},
                                                              {"/deflate.png", 48, png48.size()},
                                                              {"/x-foo.png", 40, png40.size()}}) {
    SCOPED_TRACE(path);
    const std::size_t found = r.body.find(PngRecord(site, path, edge, bytes), at);
    ASSERT_NE(found, std::string::npos) << r.body;  // and largest first
    at = found;
  }
  EXPECT_NE(r.body.find(R"({"url":")" + site.Url("/compressed.png") +
                        R"(","reason":"unrecognised image format"})"),
            std::string::npos)
      << r.body;

  // The fetch log shows the length as sent for a body passed on, none (-1) for gzip undone.
  ASSERT_TRUE(p.process->WaitForOutput(site.Url("/compressed.png") + " 200 "));
  const std::string log = p.process->out();
  EXPECT_EQ(LoggedLength(log, site.Url("")), static_cast<long long>(page.size())) << log;
  EXPECT_EQ(LoggedLength(log, site.Url("/x-foo.png")), static_cast<long long>(png40.size()));
  EXPECT_EQ(LoggedLength(log, site.Url("/deflate.png")), static_cast<long long>(png48.size()));
  EXPECT_EQ(LoggedLength(log, site.Url("/gzip.png")), -1);
}

// A redirect status whose Location is empty is the answer itself, not a redirect to the same URL
// (which would be followed until the redirect limit).
TEST(SiteQuirks, RedirectWithAnEmptyLocationIsTheAnswer) {
  const test_support::Reply moved{302, {{"Location", ""}, {"Content-Type", "text/html"}}, "moved"};
  Site redirectedPage({{"/", moved}});
  Site site({
      {"/", File(R"(<!doctype html><link rel="icon" href="/moved.png">)", "text/html")},
      {"/moved.png", moved},
  });
  RunningPelorid p(WithFixtures());

  Response r = Get(p, "/allicons.json?explain=true&url=" + site.Host());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"({"url":")" + site.Url("/moved.png") + R"(","reason":"not an image"})"),
            std::string::npos)
      << r.body;

  // A page that answers so is not a page: the default paths remain.
  r = Get(p, "/allicons.json?explain=true&url=" + redirectedPage.Host());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(redirectedPage.Url("/favicon.ico")), std::string::npos) << r.body;
  ASSERT_TRUE(p.process->WaitForOutput(redirectedPage.Url("/favicon.ico")));
  const std::string log = p.process->out();
  EXPECT_NE(log.find("GET " + redirectedPage.Url("") + " 302 "), std::string::npos) << log;
  EXPECT_EQ(log.find("redirects"), std::string::npos) << log;
}

// A 404 page with an inline svg near its start is not an SVG icon, and /icon never sends a
// client to it; SVG documents with a prolog before their root stay icons.
TEST(SiteQuirks, ErrorPageWithAnInlineSvgIsNoIcon) {
  const std::string errorPage =
      "<!DOCTYPE html><html><body><svg></svg><h1>Not found</h1></body></html>";
  const std::string svg = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<!-- made by hand -->
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8"/></svg>)";
  const test_support::Reply notFound{404, {{"Content-Type", "text/html"}}, errorPage};
  Site site({
      {"/",
       File(
           R"(<!doctype html><link rel="icon" href="/logo.svg"><link rel="icon" href="/gone.svg">)",
           "text/html")},
      {"/logo.svg", File(svg, "image/svg+xml")},
      {"/gone.svg", notFound},
  });
  Site broken({
      {"/", File(R"(<!doctype html><link rel="icon" href="/gone.svg">)", "text/html")},
      {"/gone.svg", notFound},
  });
  RunningPelorid p(WithFixtures());

  Response r = Get(p, "/allicons.json?formats=svg&url=" + site.Host());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"({"url":")" + site.Url("/logo.svg") +
                        R"(","width":9999,"height":9999,"format":"svg")"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(r.body.find(site.Url("/gone.svg")), std::string::npos) << r.body;

  r = Get(p, "/icon?formats=svg&size=16&url=" + site.Host());
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header.Get("Location"), site.Url("/logo.svg"));
  r = Get(p, "/icon?formats=svg&size=16&url=" + broken.Host());
  EXPECT_EQ(r.status, 302);
  EXPECT_TRUE(r.header.Get("Location").starts_with("/lettericons/")) << r.header.Get("Location");
}

}  // namespace
}  // namespace pelorid
