// The real binary's "/icon" and "/lettericons/" answers, against fixture sites on loopback.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/decoded_png.h"
#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"
#include "support/ports.h"

namespace pelorid {

using namespace test_support;
namespace {

using lettericon::Color;
using test_support::DecodePng;
using Values = std::vector<std::string>;

constexpr std::string_view kMonth = "max-age=2592000";
constexpr std::string_view kYear = "max-age=31536000";
constexpr Color kFixtureBlue{0x20, 0x80, 0xE0, 0xFF};  // every pixel of test_support::Png
// The background of a letter icon whose path gives no usable colour.
constexpr Color kGrey{0x90, 0x90, 0x90, 0xFF};
constexpr Color kWhite{0xFF, 0xFF, 0xFF, 0xFF};
// The letter's colour on light backgrounds, where white would not stand out.
constexpr Color kDarkGrey{0x50, 0x50, 0x50, 0xFF};

// Download mode must hand this back byte for byte.
constexpr std::string_view kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8"/></svg>)";

// Icons of every size class the ranges below pick from; the ICO is measured at its 256 entry.
// The BMP is not among the default formats. Icons go out as application/octet-stream (File's
// default), so any image type on the service's answer is its own sniffing.
std::map<std::string, test_support::Reply> IconSiteFiles() {
  return {
      {"/", File(R"(<!doctype html><html><head><title>icons</title>
<link rel="icon" href="/16.png">
<link rel="icon" href="/32.gif">
<link rel="icon" href="/100.bmp">
<link rel="apple-touch-icon" href="/120.png">
<link rel="icon" href="/180.png">
<link rel="icon" type="image/svg+xml" href="/logo.svg">
</head><body>hello</body></html>)",
                 "text/html; charset=utf-8")},
      {"/16.png", File(Png(16, 16))},
      {"/32.gif", File(Gif(32, 32))},
      {"/100.bmp", File(Bmp(100, 100))},
      {"/120.png", File(Png(120, 120))},
      {"/180.png", File(Png(180, 180))},
      {"/logo.svg", File(std::string(kSvg))},
      {"/favicon.ico", File(Ico16And256())},
  };
}

// The private-address guard lets the service reach the fixture sites and nothing else.
Env WithFixtures(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

Response Get(const RunningPelorid& p, const std::string& target) {
  return HttpRequest(p.port, "GET", target);
}

// `rest` starts with a parameter name, as the "&" is added here. The site is named by host and
// port without a scheme.
std::string IconQuery(const Site& site, std::string_view rest) {
  return "/icon?url=" + site.Host() + "&" + std::string(rest);
}

// A 302 or 204 answer of "/icon" with its one cache header.
void ExpectAnswer(const Response& r, int status, const std::string& location,
                  std::string_view maxAge = kMonth) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.header.Get("Location"), location);
  // Compares the complete list of values, so a second Cache-Control header fails as well as a
  // missing one.
  EXPECT_EQ(r.header.Values("Cache-Control"), Values{std::string(maxAge)});
  if (status == 204) {
    EXPECT_EQ(r.body, "");
  }
}

// One request and the exact Location it must lead to; `name` only labels a failure.
struct RedirectCase {
  std::string name;
  std::string target;
  std::string location;
};

TEST(IconEndpoint, RedirectsToTheIconThatFitsTheRange) {
  Site site(IconSiteFiles());
  // Started after the site and therefore stopped before it, so the service never outlives the
  // fixture it fetches from.
  RunningPelorid p(WithFixtures());
  // Ranges read minimum..perfect..maximum. For 80..120..200 the 120 and the 180 qualify, and the
  // 120 is the smallest that is not below perfect. With 100..150..170 the 180 is too large and
  // nothing lies between 150 and 170, so the largest below, 120, is taken. A single number has no
  // smaller alternatives: 121 goes up to 180.
  const RedirectCase cases[] = {
      {"smallest icon not below perfect", IconQuery(site, "size=80..120..200"),
       site.Url("/120.png")},
      {"one number: exactly that size first", IconQuery(site, "size=120"), site.Url("/120.png")},
      {"one number: then the next larger", IconQuery(site, "size=121"), site.Url("/180.png")},
      {"largest icon not above perfect", IconQuery(site, "size=100..150..170"),
       site.Url("/120.png")},
      {"a GIF", IconQuery(site, "size=20..32..40"), site.Url("/32.gif")},
      {"an ICO by its largest entry", IconQuery(site, "size=200..256..300"),
       site.Url("/favicon.ico")},
      {"a BMP when asked for", IconQuery(site, "size=100&formats=bmp"), site.Url("/100.bmp")},
      {"SVG fits any range once accepted", IconQuery(site, "size=16&formats=png,svg"),
       site.Url("/logo.svg")},
      {"site named with scheme and path", "/icon?url=" + site.Url("/") + "&size=120",
       site.Url("/120.png")},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAnswer(Get(p, c.target), 302, c.location);
  }
  // Form fields of a POST body come before those of the query.
  Response posted = test_support::HttpRequest(
      p.port, "POST", "/icon?size=16", {{"Content-Type", "application/x-www-form-urlencoded"}},
      "url=" + site.Host() + "&size=180");
  // The body's size=180 beats the query's size=16, which would have led to "/16.png". The site is
  // named only in the body, so the form must have been read.
  ExpectAnswer(posted, 302, site.Url("/180.png"));
}

TEST(IconEndpoint, FallsBackWhenNothingFits) {
  Site icons(IconSiteFiles());
  Site empty({});
  const RefusedPort refused;
  const std::string unreachable = "127.0.0.1:" + std::to_string(refused.port());
  RunningPelorid p(WithFixtures());
  // The letter of a loopback site named with its port is the first digit of its third number.
  const RedirectCase cases[] = {
      {"letter in the colour of the site's icons", IconQuery(icons, "size=300"),
       "/lettericons/0-300-2080e0.png"},
      {"colour also from icons the formats exclude", IconQuery(icons, "size=300&formats=gif"),
       "/lettericons/0-300-2080e0.png"},
      {"the site's colour wins over the client's",
       IconQuery(icons, "size=300&fallback_icon_color=ff0000"), "/lettericons/0-300-2080e0.png"},
      {"fallback url exactly as given",
       IconQuery(icons, "size=300&fallback_icon_url=https%3A%2F%2Fcdn.example.net%2Fx.png%3Fa%3D1"),
       "https://cdn.example.net/x.png?a=1"},
      {"no icons: no colour", IconQuery(empty, "size=120"), "/lettericons/0-120.png"},
      {"no icons: the client's colour", IconQuery(empty, "size=120&fallback_icon_color=FF0000"),
       "/lettericons/0-120-ff0000.png"},
      {"malformed colour ignored", IconQuery(empty, "size=120&fallback_icon_color=zz"),
       "/lettericons/0-120.png"},
      {"SVG letter when svg is a format", IconQuery(empty, "size=120&formats=png,svg"),
       "/lettericons/0.svg"},
      {"SVG letter with a colour",
       IconQuery(empty, "size=120&formats=svg&fallback_icon_color=%23EFC25D"),
       "/lettericons/0-efc25d.svg"},
      {"' svg' is not svg", IconQuery(empty, "size=64&formats=png,%20svg"),
       "/lettericons/0-64.png"},
      {"unreachable site", "/icon?url=" + unreachable + "&size=120", "/lettericons/0-120.png"},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAnswer(Get(p, c.target), 302, c.location);
  }
}

// The letter-icon redirect leads to an icon this service renders: the perfect size, clamped
// to 256, on the site's colour.
TEST(IconEndpoint, LetterIconRedirectLeadsToTheRenderedIcon) {
  Site icons(IconSiteFiles());
  Site empty({});
  RunningPelorid p(WithFixtures());

  // The Location still says 300, as the redirect keeps the perfect size; the limit of 256 is
  // applied when the icon is drawn.
  const Response redirect = Get(p, IconQuery(icons, "size=300"));
  // Fatal, since the next request is made from this answer's Location.
  ASSERT_EQ(redirect.status, 302);
  const Response png = Get(p, redirect.header.Get("Location"));
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.header.Get("Content-Type"), "image/png");
  const auto decoded = DecodePng(png.body);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 256);
  // The letter is centred and leaves the corners free, so two opposite corners show the
  // background.
  EXPECT_EQ(decoded->At(0, 0), kFixtureBlue);
  EXPECT_EQ(decoded->At(255, 255), kFixtureBlue);

  const Response svgRedirect = Get(p, IconQuery(empty, "size=50&formats=svg"));
  ASSERT_EQ(svgRedirect.status, 302);
  const Response svg = Get(p, svgRedirect.header.Get("Location"));
  EXPECT_EQ(svg.status, 200);
  EXPECT_EQ(svg.header.Get("Content-Type"), "image/svg+xml");
  // The closing "/>" ties this fill to the background rectangle, while the next check ties the
  // white fill to the text element. With no icons and no colour from the client, both are the
  // defaults.
  EXPECT_NE(svg.body.find(R"(fill="#909090"/>)"), std::string::npos) << svg.body;
  EXPECT_NE(svg.body.find(R"(fill="#ffffff">0</text>)"), std::string::npos) << svg.body;
}

TEST(IconEndpoint, RefusesBadParametersBeforeLookingAtTheSite) {
  Site site(IconSiteFiles());
  RunningPelorid plain(WithFixtures());
  // The mixed-case entry comes back as "example.org" in the error below, so the list is put in
  // lower case when it is read.
  RunningPelorid demo(WithFixtures({{"DEMO_SITES", "127.0.0.1,Example.ORG"}}));
  const std::string url = "/icon?url=" + site.Host();
  // The order of the checks matters as much as the messages: a missing url is reported before a
  // bad size, and on the demo instance before the list of sites is consulted. 501 is the first
  // value above the default bound of 500.
  struct {
    const RunningPelorid* p;
    std::string target;
    std::string_view error;
  } cases[] = {
      {&plain, "/icon", "need url parameter"},
      {&plain, "/icon?size=abc", "need url parameter"},  // "url" is looked at first
      {&plain, "/icon?url=%20%09&size=120", "need url parameter"},
      {&plain, url, "bad size parameter"},
      {&plain, url + "&size=", "bad size parameter"},
      {&plain, url + "&size=abc", "bad size parameter"},
      {&plain, url + "&size=0..10", "bad size parameter"},
      {&plain, url + "&size=100..50..200", "bad size parameter"},
      {&plain, url + "&size=501", "bad size parameter"},
      {&plain, url + "&size=-1", "bad size parameter"},
      {&demo, "/icon?url=other.org&size=120",
       "this demo only supports these sites: 127.0.0.1, example.org"},
      {&demo, "/icon?url=http://&size=120", "need a valid demo site URL or hostname"},
      {&demo, "/icon?size=120", "need url parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = Get(*c.p, c.target);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"error\":\"" + std::string(c.error) + "\"}\n");
    EXPECT_EQ(r.header.Get("Content-Type"), "application/json");
    // A refusal must not be cached, or a client would keep seeing it after correcting its request.
    EXPECT_FALSE(r.header.Has("Cache-Control"));
    EXPECT_FALSE(r.header.Has("Location"));
  }
  // Counts requests from both processes, and has to come before the accepted request below, which
  // does contact the site.
  EXPECT_EQ(site.Requests(), 0u);
  // A listed demo host, named with its port, is served.
  ExpectAnswer(Get(demo, url + "&size=120"), 302, site.Url("/120.png"));
}

// Settings the handler reads: the cache lifetime, the size bound, the letter switch and the
// mode, which must be exactly "download".
TEST(IconEndpoint, FollowsItsSettings) {
  Site icons(IconSiteFiles());
  Site empty({});
  // One process with four settings changed together. "Download" is deliberately not the exact
  // value "download", so the icon answers below must still be redirects.
  RunningPelorid p(WithFixtures({{"DISABLE_LETTER_FALLBACK", "true"},
                                 {"HTTP_MAX_AGE_DURATION", "1h30m"},
                                 {"MAX_ICON_SIZE", "1000"},
                                 {"SERVER_MODE", "Download"}}));
  // 1h30m is 90 * 60 = 5400 seconds.
  constexpr std::string_view kNinetyMinutes = "max-age=5400";
  ExpectAnswer(Get(p, IconQuery(icons, "size=120")), 302, icons.Url("/120.png"), kNinetyMinutes);
  // With letters switched off there is nothing left to redirect to; the empty answer carries the
  // configured lifetime as well.
  ExpectAnswer(Get(p, IconQuery(empty, "size=120")), 204, "", kNinetyMinutes);
  // Above the default bound of 500, within this one; nothing that large: no letter either.
  ExpectAnswer(Get(p, IconQuery(icons, "size=600..700..1000")), 204, "", kNinetyMinutes);
  // The fallback url comes before the switch.
  ExpectAnswer(Get(p, IconQuery(empty, "size=120&fallback_icon_url=" + icons.Url("/16.png"))), 302,
               icons.Url("/16.png"), kNinetyMinutes);
  // Letter icons keep their own lifetime and size bound.
  const Response letter = Get(p, "/lettericons/M-1000.png");
  // A year, although HTTP_MAX_AGE_DURATION is 90 minutes. The letter switch only stops redirects
  // to these icons; the path itself still answers.
  EXPECT_EQ(letter.header.Values("Cache-Control"), Values{std::string(kYear)});
  const auto png = DecodePng(letter.body);
  ASSERT_TRUE(png.has_value());
  // 1000 is within the raised MAX_ICON_SIZE, yet the drawing is still limited to 256.
  EXPECT_EQ(png->width, 256);
}

TEST(IconDownloadMode, AnswersWithTheIconsBytesAndSniffedType) {
  Site site(IconSiteFiles());
  RunningPelorid p(WithFixtures({{"SERVER_MODE", "download"}}));
  struct {
    std::string name;
    std::string query;
    std::string body;
    std::string_view type;
  } cases[] = {
      {"PNG", "size=120", Png(120, 120), "image/png"},
      {"GIF", "size=20..32..40", Gif(32, 32), "image/gif"},
      {"ICO", "size=200..256..300", Ico16And256(), "image/x-icon"},
      {"BMP", "size=100&formats=bmp", Bmp(100, 100), "image/bmp"},
      {"fallback url downloaded too", "size=400&fallback_icon_url=" + site.Url("/180.png"),
       Png(180, 180), "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = Get(p, IconQuery(site, c.query));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header.Get("Content-Type"), c.type);
    EXPECT_EQ(r.header.Get("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(r.header.Has("Content-Security-Policy"));
    EXPECT_EQ(r.header.Values("Cache-Control"), Values{std::string(kMonth)});
    EXPECT_FALSE(r.header.Has("Location"));
  }
}

// Whatever download mode answers comes from this service's own origin. A page, an error
// answer or anything else that is no image would let any client publish it under that origin,
// so the client is sent to fetch it itself; an image still comes as bytes.
TEST(IconDownloadMode, PassesOnImagesOnly) {
  constexpr std::string_view kPage =
      "<!doctype html><html><body><script>fetch('/steal?c='+document.cookie)</script>"
      "</body></html>";
  auto files = IconSiteFiles();
  files["/page.html"] = File(std::string(kPage), "text/html; charset=utf-8");
  files["/page.png"] = File(std::string(kPage));  // named and labelled like an image
  files["/gone.png"] = test_support::Reply{404, {{"Content-Type", "image/png"}}, Png(8, 8)};
  files["/error.png"] = test_support::Reply{500, {{"Content-Type", "image/png"}}, Png(8, 8)};
  files["/empty.png"] = File("");
  Site site(std::move(files));
  RunningPelorid p(WithFixtures({{"SERVER_MODE", "download"}}));
  for (std::string_view path :
       {"/page.html", "/page.png", "/gone.png", "/error.png", "/empty.png"}) {
    SCOPED_TRACE(path);
    const std::string target = site.Url(path);
    const Response r = Get(p, IconQuery(site, "size=400&fallback_icon_url=" + target));
    ExpectAnswer(r, 302, target);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos) << r.body;
    // Fetched and looked at, not merely unreachable.
    EXPECT_EQ(site.RequestsFor(path), 1u);
  }
  // The same service still hands out a real image's bytes.
  const Response image =
      Get(p, IconQuery(site, "size=400&fallback_icon_url=" + site.Url("/180.png")));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, Png(180, 180));
  EXPECT_EQ(image.header.Get("Content-Type"), "image/png");
}

// An SVG is a document that can hold scripts. It is passed on as an image, typed so, with a
// policy that keeps any script from running and anything from loading when it is opened on
// its own; so is a page that passes for an SVG.
TEST(IconDownloadMode, ServesSvgSandboxed) {
  // Expected back unchanged, script included: the service does not rewrite SVGs but relies on the
  // headers checked below.
  constexpr std::string_view kScripted =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8"/>)"
      R"(<script>alert(document.domain)</script></svg>)";
  // Starts as an HTML page but contains an svg element, and its site sends it as text/html. The
  // answer must still be typed as an SVG.
  constexpr std::string_view kPageWithSvg =
      "<!doctype html><svg></svg><script>alert(document.domain)</script>";
  auto files = IconSiteFiles();
  files["/scripted.svg"] = File(std::string(kScripted), "image/svg+xml");
  files["/page-with-svg.html"] = File(std::string(kPageWithSvg), "text/html");
  Site site(std::move(files));
  RunningPelorid p(WithFixtures({{"SERVER_MODE", "download"}}));
  struct {
    std::string name;
    std::string query;
    std::string_view body;
  } cases[] = {
      {"the site's own SVG icon", "size=16&formats=svg", kSvg},
      {"an SVG with a script", "size=400&fallback_icon_url=" + site.Url("/scripted.svg"),
       kScripted},
      {"a page that passes for an SVG",
       "size=400&fallback_icon_url=" + site.Url("/page-with-svg.html"), kPageWithSvg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = Get(p, IconQuery(site, c.query));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header.Get("Content-Type"), "image/svg+xml");
    // Together with the type above, this keeps a browser from deciding on its own that the body is
    // HTML.
    EXPECT_EQ(r.header.Get("X-Content-Type-Options"), "nosniff");
    // default-src 'none' blocks scripts and loading, the style exception lets the image keep its
    // inline styles, and a bare sandbox denies scripts and gives the document an origin of its
    // own.
    EXPECT_EQ(r.header.Values("Content-Security-Policy"),
              Values{"default-src 'none'; style-src 'unsafe-inline'; sandbox"});
    EXPECT_EQ(r.header.Values("Cache-Control"), Values{std::string(kMonth)});
  }
}

TEST(IconDownloadMode, RedirectsWhatItCannotOrMayNotFetch) {
  Site icons(IconSiteFiles());
  // Outside the allowed prefix: the guard refuses it, so it never sees a request.
  Site guarded({{"/x.png", File(test_support::Png(16, 16))}}, "127.0.0.2");
  const RefusedPort refused;
  const std::string closed = "http://127.0.0.1:" + std::to_string(refused.port()) + "/x.png";
  RunningPelorid p(WithFixtures({{"SERVER_MODE", "download"}}));
  const RedirectCase cases[] = {
      {"nobody listens", IconQuery(icons, "size=400&fallback_icon_url=" + closed), closed},
      {"private address refused",
       IconQuery(icons, "size=400&fallback_icon_url=" + guarded.Url("/x.png")),
       guarded.Url("/x.png")},
      {"letter icons stay redirects", IconQuery(icons, "size=400"),
       "/lettericons/0-400-2080e0.png"},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAnswer(Get(p, c.target), 302, c.location);
  }
  EXPECT_EQ(guarded.Requests(), 0u);
}

// ---- /lettericons/

bool HasPixel(const test_support::DecodedPng& png, Color color) {
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      if (png.At(x, y) == color) return true;
    }
  }
  return false;
}

// One message for every malformed path, ending in a newline like the other JSON errors.
constexpr std::string_view kWrongPathBody =
    "{\"error\":\"wrong format for lettericons/ path, must look like "
    "lettericons/M-144-EFC25D.png or M-EFC25D.svg\"}\n";

TEST(LetterIconEndpoint, DrawsWhatThePathSays) {
  // Needs no fixture site and no settings: a letter icon depends on its path alone.
  RunningPelorid p;
  // Unusable pieces fall back instead of failing: size 0 gives the default 144, 1000 is cut to
  // 256, and zzzzzz leaves the grey. In M-EFC25D.png the colour stands where the size belongs and
  // is no number, so both the size and the colour are the defaults.
  struct {
    std::string_view target;
    int size;
    Color background;
    std::optional<Color> ink;  // too thin at small sizes to hold a fully covered pixel
  } cases[] = {
      {"/lettericons/M-144-EFC25D.png", 144, {0xEF, 0xC2, 0x5D, 0xFF}, kWhite},
      {"/lettericons/M.png", 144, kGrey, kWhite},
      {"/lettericons/M-32.png", 32, kGrey, kWhite},
      {"/lettericons/M-1000.png", 256, kGrey, kWhite},
      {"/lettericons/M-0.png", 144, kGrey, kWhite},
      {"/lettericons/M-+12.png", 12, kGrey, std::nullopt},
      {"/lettericons/M-EFC25D.png", 144, kGrey, kWhite},  // the second piece is the size
      {"/lettericons/M-64-zzzzzz.png", 64, kGrey, kWhite},
      {"/lettericons/W-256-ffffff.png", 256, kWhite, kDarkGrey},
      // One pixel, partly covered by the letter: only its size is certain.
      {"/lettericons/M-1-ff0000.png", 1, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = Get(p, std::string(c.target));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header.Get("Content-Type"), "image/png");
    EXPECT_EQ(r.header.Values("Cache-Control"), Values{std::string(kYear)});
    const auto png = DecodePng(r.body);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, c.size);
    EXPECT_EQ(png->height, c.size);
    // 2 is the PNG colour type with three samples a pixel.
    EXPECT_EQ(png->color_type, 2) << "opaque: truecolour without alpha";
    // The first and the last corner are the same pixel here, and the letter partly covers it, so
    // the colour checks cannot apply.
    if (c.size == 1) continue;
    EXPECT_EQ(png->At(0, 0), c.background);
    EXPECT_EQ(png->At(c.size - 1, c.size - 1), c.background);
    if (c.ink) {
      EXPECT_TRUE(HasPixel(*png, *c.ink)) << "no letter in the contrasting colour";
    }
  }
}

TEST(LetterIconEndpoint, WritesTheSvgDocument) {
  RunningPelorid p;
  // Rebuilds the complete document, so a change in spacing or attribute order fails too. `text` is
  // inserted as given; the cases pass it already escaped.
  const auto svg = [](std::string_view bg, std::string_view fg, std::string_view text) {
    return "<svg width=\"100\" height=\"100\" xmlns=\"http://www.w3.org/2000/svg\">\n"
           "  <rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"" +
           std::string(bg) +
           "\"/>\n"
           "  <text x=\"50%\" y=\"50%\" dy=\"0.10em\" font-family=\"Helvetica Neue, Helvetica, "
           "sans-serif\" font-size=\"75\" dominant-baseline=\"middle\" text-anchor=\"middle\" "
           "fill=\"" +
           std::string(fg) + "\">" + std::string(text) + "</text>\n</svg>\n";
  };
  // D3D3D3 and D2D2D2 are one step apart and mark where the ink changes: the lighter gets #505050,
  // the darker #ffffff. The letter keeps its case, while colours are written in lower case. The
  // characters <, & and the double quote must come out escaped, or the document would break.
  struct {
    std::string_view target;
    std::string body;
  } cases[] = {
      {"/lettericons/M-EFC25D.svg", svg("#efc25d", "#ffffff", "M")},
      {"/lettericons/M.svg", svg("#909090", "#ffffff", "M")},
      {"/lettericons/m-%23FFFFFF.svg", svg("#ffffff", "#505050", "m")},
      {"/lettericons/%3C-D3D3D3.svg", svg("#d3d3d3", "#505050", "&lt;")},
      {"/lettericons/%26.svg", svg("#909090", "#ffffff", "&amp;")},
      {"/lettericons/%22-D2D2D2.svg", svg("#d2d2d2", "#ffffff", "&#34;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = Get(p, std::string(c.target));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header.Get("Content-Type"), "image/svg+xml");
    EXPECT_EQ(r.header.Values("Cache-Control"), Values{std::string(kYear)});
    EXPECT_EQ(r.body, c.body);
  }
}

// Paths that spell one icon differently give its very bytes; a different letter does not.
TEST(LetterIconEndpoint, ReadsOnlyWhatThePathSyntaxSays) {
  RunningPelorid p;
  struct {
    std::string_view method, target, sameAs;
  } cases[] = {
      {"GET", "/lettericons/M-144.png?size=32", "/lettericons/M-144.png"},
      {"GET", "/lettericons/a/b/M-144.png", "/lettericons/M-144.png"},
      {"GET", "/lettericons/Mx-144.png", "/lettericons/M-144.png"},
      {"GET", "/lettericons/M-abc.png", "/lettericons/M-144.png"},
      {"GET", "/lettericons/M-144-909090.png", "/lettericons/M-144.png"},
      {"GET", "/lettericons/M-144-%23efc25d.png", "/lettericons/M-144-EFC25D.png"},
      {"GET", "/lettericons/M-144-EFC25D0.png", "/lettericons/M-144-EFC25D.png"},
      // Decoded once by the server to "%41", once more by the path syntax to "A".
      {"GET", "/lettericons/%2541-40.png", "/lettericons/A-40.png"},
      {"POST", "/lettericons/M-48-EFC25D.png", "/lettericons/M-48-EFC25D.png"},
      {"PUT", "/lettericons/M-EFC25D.svg", "/lettericons/M-EFC25D.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    const Response r = HttpRequest(p.port, c.method, c.target, {{"Content-Length", "0"}});
    const Response reference = Get(p, std::string(c.sameAs));
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(reference.status, 200);
    EXPECT_EQ(r.body, reference.body);
  }
  EXPECT_NE(Get(p, "/lettericons/m-144.png").body, Get(p, "/lettericons/M-144.png").body);
  EXPECT_NE(Get(p, "/lettericons/N-144.png").body, Get(p, "/lettericons/M-144.png").body);
}

TEST(LetterIconEndpoint, RefusesMalformedPaths) {
  RunningPelorid p;
  // Unlike a bad size or colour value, a broken structure is refused: an unknown or upper-case
  // extension, a missing one, an empty piece between or after dashes, no letter, or one piece too
  // many.
  for (std::string_view target : {
           "/lettericons/",
           "/lettericons/M-144-EFC25D.gif",
           "/lettericons/M-144-EFC25D.PNG",
           "/lettericons/M-144-EFC25D.svg",  // "144" read as a colour, then a piece is left
           "/lettericons/M--144.png",
           "/lettericons/-144.png",
           "/lettericons/M-144-.png",
           "/lettericons/.png",
           "/lettericons/M-144-EFC25D-x.png",
           "/lettericons/M",
       }) {
    SCOPED_TRACE(target);
    const Response r = Get(p, std::string(target));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.header.Get("Content-Type"), "application/json");
    EXPECT_EQ(r.body, kWrongPathBody);
    // Like the refusals of "/icon", these carry no lifetime, although good letter icons may be
    // kept for a year.
    EXPECT_FALSE(r.header.Has("Cache-Control"));
  }
}

}  // namespace
}  // namespace pelorid
