// WebP and AVIF through the real binary: listed, chosen, coloured from and downloaded only for a
// request whose "formats" names them; every other answer is the one the site would get without
// those files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/encoders.h"
#include "support/fixture_server.h"
#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"

namespace pelorid {

using namespace test_support;
namespace {

// A lossless square file of one colour (0xRRGGBB) from Debian's encoders.
std::string Solid(std::string_view tool, const std::vector<std::string>& args, int size,
                  std::uint32_t rgb) {
  const std::uint32_t rgba = rgb << 8 | 0xFF;
  auto made = test_support::RunEncoder(
      tool, args, {{"in.png", test_support::TwoColourPng(size, size, size, rgba, rgba)}});
  EXPECT_TRUE(made.has_value()) << made.error();
  return made.value_or("");
}

const std::string& Webp48() {
  // Encoded on first use and kept, so the encoder runs once per process and the tests can compare
  // a download byte for byte with what the site served.
  static const std::string webp =
      Solid("cwebp", {"-quiet", "-lossless", "in.png", "-o", "out"}, 48, 0xC03020);
  return webp;
}
const std::string& Avif96() {
  // Twice the side of the WebP and another colour, so that sizes and letter icon colours tell
  // which file was picked.
  static const std::string avif =
      Solid("avifenc", {"-s", "10", "-l", "in.png", "out"}, 96, 0x30A050);
  return avif;
}

// The page links a PNG, a WebP and an AVIF icon; `withOptIn` false answers the last two 404.
std::map<std::string, test_support::Reply> SiteFiles(bool withOptIn) {
  std::map<std::string, test_support::Reply> files = {
      {"/", File(R"(<!doctype html><html><head>
<link rel="icon" href="/16.png">
<link rel="icon" type="image/webp" href="/48.webp">
<link rel="icon" type="image/avif" href="/96.avif">
</head><body>hello</body></html>)",
                 "text/html; charset=utf-8")},
      {"/16.png", File(test_support::Png(16, 16))},
  };
  if (withOptIn) {
    files["/48.webp"] = File(Webp48());
    files["/96.avif"] = File(Avif96());
  }
  return files;
}

Env WithFixtures(Env env = {}) {
  // The fixture sites run on loopback, which has to be allowed for the service to fetch from them.
  // emplace keeps a value the caller has already set.
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

Response Get(const RunningPelorid& p, const std::string& target) {
  return HttpRequest(p.port, "GET", target);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, since an empty string is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// "path WIDTHxHEIGHT format" of each icon of an icon-list body, in order.
std::vector<std::string> Listed(const Site& site, const std::string& body) {
  // Matches the four fields only when they stand next to each other in this order, so a change of
  // field order in the JSON makes the list come out empty.
  static const std::regex record(
      R"re("url":"([^"]*)","width":(\d+),"height":(\d+),"format":"([^"]*)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), record);
       it != std::sregex_iterator(); ++it) {
    // Cutting the site's base URL leaves the path, so expectations need no port number: "/48.webp
    // 48x48 webp".
    out.push_back(Replace((*it)[1], site.Url(""), "") + " " + (*it)[2].str() + "x" +
                  (*it)[3].str() + " " + (*it)[4].str());
  }
  return out;
}

// Asks one service about two sites that differ only in whether the WebP and AVIF files exist.
// Equal answers show that neither file has any influence when the request does not name its
// format.
TEST(OptInFormats, WithoutFormatsEveryAnswerIsTheSitesWithoutThem) {
  Site with(SiteFiles(true));
  Site without(SiteFiles(false));
  RunningPelorid p(WithFixtures());
  // The sizes are chosen to tempt: 40..48..60 would fit the WebP, 90..96..100 the AVIF, and 300
  // fits no icon and so leads to a letter icon. The last query names a format, but neither of the
  // two.
  for (const std::string query :
       {"/allicons.json?url=", "/icons?url=", "/icon?size=40..48..60&url=",
        "/icon?size=90..96..100&url=", "/icon?size=300&url=", "/icon?size=300&formats=png&url="}) {
    SCOPED_TRACE(query);
    const Response a = Get(p, query + with.Host());
    const Response b = Get(p, query + without.Host());
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.header.Get("Content-Type"), b.header.Get("Content-Type"));
    // The other site's host, as written and as the page's links escape it.
    auto asWith = [&](std::string text) {
      // The plain and the escaped form need a pass each, because the colon is written as %3A
      // inside link parameters and the plain search does not match there.
      text = Replace(std::move(text), without.Host(), with.Host());
      return Replace(std::move(text), Replace(without.Host(), ":", "%3A"),
                     Replace(with.Host(), ":", "%3A"));
    };
    EXPECT_EQ(a.header.Get("Location"), asWith(b.header.Get("Location")));
    EXPECT_EQ(a.body, asWith(b.body));
  }
  // The letter icon keeps the PNG's colour.
  EXPECT_EQ(Get(p, "/icon?size=300&url=" + with.Host()).header.Get("Location"),
            "/lettericons/0-300-2080e0.png");
}

TEST(OptInFormats, ListedChosenAndColouredFromWhenNamed) {
  Site site(SiteFiles(true));
  RunningPelorid p(WithFixtures());
  using Lines = std::vector<std::string>;
  // With all three formats named, the list runs from the largest icon to the smallest. The later
  // query with "WEBP" and " avif" yields just the PNG: names are matched in lower case and without
  // trimming the space.
  const std::string icons = "/allicons.json?url=" + site.Host();
  EXPECT_EQ(Listed(site, Get(p, icons + "&formats=png,webp,avif").body),
            (Lines{"/96.avif 96x96 avif", "/48.webp 48x48 webp", "/16.png 16x16 png"}));
  EXPECT_EQ(Listed(site, Get(p, icons + "&formats=webp").body), (Lines{"/48.webp 48x48 webp"}));
  EXPECT_EQ(Listed(site, Get(p, icons + "&formats=png,WEBP,%20avif").body),
            (Lines{"/16.png 16x16 png"}));

  // The first two cases have an icon within the asked range and redirect to it. The other two ask
  // for 300, larger than any icon, and read the colour from the letter icon's name: c03020 is the
  // WebP's and 30a050 the AVIF's. Both also name png, so the colour shows that the larger file
  // wins over the 16 pixel PNG, whose colour is 2080e0.
  struct {
    const char* name;
    std::string query;
    std::string location;
  } cases[] = {
      {"webp fits", "size=40..48..60&formats=png,webp", site.Url("/48.webp")},
      {"avif fits", "size=90..96..100&formats=avif,png", site.Url("/96.avif")},
      {"colour of the webp, the first named", "size=300&formats=png,webp",
       "/lettericons/0-300-c03020.png"},
      {"colour of the avif, the largest named", "size=300&formats=png,webp,avif",
       "/lettericons/0-300-30a050.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = Get(p, "/icon?url=" + site.Host() + "&" + c.query);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header.Get("Location"), c.location);
  }
}

TEST(OptInFormats, DownloadModeServesThemTypedWhenNamed) {
  Site site(SiteFiles(true));
  // In this mode a chosen icon comes back as a 200 with the file itself, where the tests above
  // expect a 302.
  RunningPelorid p(WithFixtures({{"SERVER_MODE", "download"}}));
  struct {
    const char* name;
    std::string query;
    std::string body;
    std::string type;
  } cases[] = {
      {"webp", "size=40..48..60&formats=png,webp", Webp48(), "image/webp"},
      {"avif", "size=96&formats=avif", Avif96(), "image/avif"},
      {"avif as the fallback url",
       "size=300&formats=png,avif&fallback_icon_url=" + site.Url("/96.avif"), Avif96(),
       "image/avif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = Get(p, "/icon?url=" + site.Host() + "&" + c.query);
    EXPECT_EQ(r.status, 200);
    // Byte equality shows that the file is passed on as it is, not converted.
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header.Get("Content-Type"), c.type);
    EXPECT_EQ(r.header.Get("X-Content-Type-Options"), "nosniff");
  }
  // Not named: the client is sent to the file, as for any format this service does not pass on.
  for (std::string_view path : {"/48.webp", "/96.avif"}) {
    // The same fallback as in the last case above, but with only png named: the answer turns from
    // a 200 with the bytes into a 302 to the file.
    SCOPED_TRACE(path);
    const Response r = Get(p, "/icon?url=" + site.Host() +
                                  "&size=300&formats=png&fallback_icon_url=" + site.Url(path));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header.Get("Location"), site.Url(path));
  }
}

}  // namespace
}  // namespace pelorid
