#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "pages_fixture.h"
#include "pelorid/pages/assets.h"
#include "pelorid/pages/handlers.h"
#include "pelorid/pages/page_info.h"
#include "pelorid/pages/templates.h"
#include "pelorid/params/demo_url.h"
#include "pelorid/params/formats.h"
#include "support/response_recorder.h"

namespace pelorid {

using namespace test_support;
namespace {

using platform::http::Router;

// tm_year counts from 1900, hence the addition. Local time is used because the footer's year is
// expected to be the local one.
int ThisYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Binary mode keeps the bytes as they are, which the PNG and ICO comparisons need. A file that
// can't be opened yields an empty string, so the comparison with the built-in content then fails
// rather than this helper.
std::string SourceAsset(std::string_view name) {
  std::ifstream in(std::string(PAGES_SOURCE_ASSETS) + "/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }

  void Build(std::vector<std::string> demoSites) {
    router_ = std::make_unique<Router>();
    RegisterBrowseRoutes(*router_, NewFixtureServer(std::move(demoSites)), log_.log());
  }

  Answer Get(std::string_view target,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Fetch(*router_, target, "GET", std::move(headers));
  }

  CapturedLog log_{kServiceLogPrefix, kServiceLogFlags};
  std::unique_ptr<Router> router_;
};

TEST_F(PagesTest, IndexPage) {
  Answer a = Get("/");
  EXPECT_EQ(a.code, 200);
  EXPECT_EQ(a.header.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(a.header.Has("Cache-Control"));
  EXPECT_NE(a.body.find("<title>Quillmere</title>"), std::string::npos);
  EXPECT_NE(a.body.find("<h2>Find icons</h2>"), std::string::npos);
  // Without demo sites the field offers the built-in default and no demo line appears.
  EXPECT_NE(a.body.find("name=\"url\" value=\"" + std::string(kDefaultSite) + "\""),
            std::string::npos);
  EXPECT_EQ(a.body.find("Try these demo sites:"), std::string::npos);
  // The ampersand between the two parameters has to appear as an entity, since the link stands
  // inside an HTML attribute.
  EXPECT_NE(a.body.find("<a href=\"./icon?url=wikipedia.org&amp;size=80..120..200\">"),
            std::string::npos);
  EXPECT_NE(a.body.find("2015–" + std::to_string(ThisYear()) + " the pelorid project"),
            std::string::npos);
  // This marker is what the template engine writes in place of a URL it refuses, so its absence
  // shows that the page's own links all passed.
  EXPECT_EQ(a.body.find("ZgotmplZ"), std::string::npos);
}

// Pattern "/" catches every path no other route serves; only "/" itself is the index.
TEST_F(PagesTest, UnknownPathsGetTheNotFoundPage) {
  // Some of these names, such as main.css and 152x152_icon.png, do exist among the built-in
  // assets. They must still answer 404, because being built in does not give a file a route.
  for (std::string_view path : {"/nothing-here", "/index.html", "/main.css", "/152x152_icon.png",
                                "/icons/", "/favicon.ico/x"}) {
    SCOPED_TRACE(path);
    Answer a = Get(path);
    EXPECT_EQ(a.code, 404);
    EXPECT_EQ(a.header.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(a.header.Has("Cache-Control"));
    EXPECT_NE(a.body.find("<h2>404 Not found</h2>"), std::string::npos);
    EXPECT_EQ(a.body.find("<form"), std::string::npos);
  }
}

TEST_F(PagesTest, IconsWithoutASiteRedirectHome) {
  // The last target decodes to two blanks and a tab, so a parameter made of white space counts as
  // missing, just like an absent or empty one.
  for (std::string_view target : {"/icons", "/icons?url=", "/icons?url=%20%20%09"}) {
    SCOPED_TRACE(target);
    Answer a = Get(target);
    EXPECT_EQ(a.code, 302);
    EXPECT_EQ(a.header.Get("Location"), "/");
    EXPECT_FALSE(a.header.Has("Cache-Control"));
  }
}

TEST_F(PagesTest, IconsPageOfAFixtureSite) {
  Answer a = Get("/icons?url=icons.example");
  ASSERT_EQ(a.code, 200);
  EXPECT_EQ(a.header.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(a.header.Values("Cache-Control"), std::vector<std::string>{"max-age=2592000"});
  // A bare host has no host part as a URL, so the title repeats it.
  EXPECT_NE(a.body.find("<title>Favicon for icons.example</title>"), std::string::npos);
  EXPECT_NE(a.body.find("<meta name=\"description\" content=\"Icons on icons.example\">"),
            std::string::npos);
  EXPECT_NE(a.body.find("<meta property=\"og:image\" "
                        "content=\"http://icons.example/fixture/touch-180.png\">"),
            std::string::npos);
  EXPECT_NE(a.body.find("<h2>Icons on icons.example</h2>"), std::string::npos);
  EXPECT_NE(a.body.find("name=\"url\" value=\"icons.example\""), std::string::npos);
  EXPECT_EQ(a.body.find("error-box"), std::string::npos);

  // One row per icon in discovery's order, each preview drawn at half the icon's width.
  EXPECT_EQ(Count(a.body, "<tr>"), 4);  // the head row and three icons
  std::size_t at = 0;
  for (const auto& [file, width, size, type] :
       {std::tuple{"touch-180.png", "90", "180x180", "png"},
        std::tuple{"icon-57.png", "28", "57x57", "png"},
        std::tuple{"favicon-32.ico", "16", "32x32", "ico"}}) {
    SCOPED_TRACE(file);
    std::string url = std::string("http://icons.example/fixture/") + file;
    std::string preview = "<img src=\"" + url + "\" width=\"" + width + "\"";
    std::size_t row = a.body.find(preview, at);
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(a.body.find(std::string("<td class=\"size\">") + size + "</td>", row),
              std::string::npos);
    EXPECT_NE(a.body.find("<td class=\"url\"><a href=\"" + url + "\">" + url + "</a></td>", row),
              std::string::npos);
    EXPECT_NE(a.body.find(std::string("<td class=\"type\">") + type + "</td>", row),
              std::string::npos);
    at = row + 1;
  }
  EXPECT_NE(a.body.find("<a href=\"/icon?size=80..120..200&amp;url=icons.example\">"
                        "/icon?url=icons.example&amp;size=80..120..200</a>"),
            std::string::npos);
  // The ready-made image beside the redirect.
  EXPECT_NE(a.body.find("<a href=\"/icon?size=80..120..200&amp;output=png&amp;url=icons.example\">"
                        "/icon?url=icons.example&amp;size=80..120..200&amp;output=png</a>"),
            std::string::npos);
  EXPECT_NE(a.body.find("<a href=\"/allicons.json?url=icons.example\">"
                        "/allicons.json?url=icons.example</a>"),
            std::string::npos);
}

TEST_F(PagesTest, IconsPageAppliesFormatsAndShowsTheHostWithItsPort) {
  // The fixture offers two png icons and one ico, so the format filter must leave a single row.
  // The site has a scheme here, which lets the title show just host and port instead of the whole
  // parameter.
  Answer a = Get("/icons?url=https://icons.example:8080/x&formats=ico");
  ASSERT_EQ(a.code, 200);
  EXPECT_NE(a.body.find("<title>Favicon for icons.example:8080</title>"), std::string::npos);
  EXPECT_EQ(Count(a.body, "<td class=\"preview\">"), 1);
  EXPECT_NE(a.body.find("favicon-32.ico"), std::string::npos);
  // The whole URL goes into the API links as one query value.
  EXPECT_NE(a.body.find("/allicons.json?url=https%3A%2F%2Ficons.example%3A8080%2Fx\">"),
            std::string::npos);
}

TEST_F(PagesTest, IconsPageErrors) {
  // An empty result, a failed discovery and a filter that removes everything all end as 404, and
  // only the message tells them apart. None of them may carry a cache header, or a passing failure
  // would be kept by browsers as long as a good page.
  struct {
    std::string_view target;
    std::string_view message;
  } cases[] = {
      {"/icons?url=empty.example", "this poor site has no icons at all :-("},
      {"/icons?url=broken.example", kDiscoveryError},
      // Formats that exclude every icon leave none to show.
      {"/icons?url=icons.example&formats=svg", "this poor site has no icons at all :-("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Answer a = Get(c.target);
    EXPECT_EQ(a.code, 404);
    EXPECT_FALSE(a.header.Has("Cache-Control"));
    EXPECT_NE(
        a.body.find("<p class=\"error-box\" role=\"alert\">" + std::string(c.message) + "</p>"),
        std::string::npos);
    EXPECT_EQ(a.body.find("<table"), std::string::npos);
  }
}

TEST_F(PagesTest, DemoSitesRestrictAndAreOffered) {
  // With demo sites set, the first one takes the place of the built-in default in the form field.
  Build({"a.example", "b.example"});
  Answer index = Get("/");
  EXPECT_NE(index.body.find("name=\"url\" value=\"a.example\""), std::string::npos);
  EXPECT_NE(index.body.find("Try these demo sites: <a href=\"/icons?url=a.example\">a.example</a>, "
                            "<a href=\"/icons?url=b.example\">b.example</a>.</p>"),
            std::string::npos);

  // The field shows the parameter exactly as sent, blanks included.
  Answer foreign = Get("/icons?url=%20other.example%20%20");
  // A site outside the list is turned down with 400, not with the 404 used when discovery finds
  // nothing.
  EXPECT_EQ(foreign.code, 400);
  EXPECT_FALSE(foreign.header.Has("Cache-Control"));
  EXPECT_NE(foreign.body.find("name=\"url\" value=\" other.example  \""), std::string::npos);
  // Two blanks follow "for": one belongs to the title's own text and the other is the first
  // character of the parameter.
  EXPECT_NE(foreign.body.find("<title>Favicon for  other.example  </title>"), std::string::npos);
  EXPECT_NE(foreign.body.find("<p class=\"error-box\" role=\"alert\">this demo only supports "
                              "these sites: a.example, b.example</p>"),
            std::string::npos);
  EXPECT_NE(foreign.body.find("Try these demo sites:"), std::string::npos);

  // This value has a scheme but no host to compare with the list, so it gets a message of its own
  // instead of the list of supported sites.
  Answer invalid = Get("/icons?url=http://");
  EXPECT_EQ(invalid.code, 400);
  EXPECT_NE(invalid.body.find("need a valid demo site URL or hostname"), std::string::npos);
}

// A hostile "url" parameter and hostile icon URLs must stay inert text and URLs: no markup of
// theirs reaches the page and no javascript: URL becomes a link or an image source.
TEST_F(PagesTest, HostileInputStaysInItsPlace) {
  // Decoded, the parameter is the host followed by a slash, a double quote, a closing bracket, a
  // script element and a single quote. It still contains the host, so discovery returns the
  // hostile icons and one page exercises both kinds of input.
  Answer a = Get("/icons?url=hostile.example%2F%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E%27");
  ASSERT_EQ(a.code, 200);
  EXPECT_EQ(a.body.find("<script"), std::string::npos);
  // One fixture URL contains this very text with a raw quote. The page may only hold it with the
  // quote encoded, as the image check further down expects.
  EXPECT_EQ(a.body.find("onerror='"), std::string::npos);
  EXPECT_NE(a.body.find("value=\"hostile.example/&#34;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"
                        "&#39;\""),
            std::string::npos);
  // The same parameter needs a different encoding here than in the form field: inside a query
  // value the quotes, brackets and parentheses become percent codes, not entities.
  EXPECT_NE(a.body.find("<a href=\"/allicons.json?url=hostile.example%2F%22%3E%3Cscript%3Ealert"
                        "%281%29%3C%2Fscript%3E%27\">"),
            std::string::npos);
  // Icon URLs: the javascript: one is refused, the others are percent-encoded.
  EXPECT_NE(a.body.find("<img src=\"#ZgotmplZ\" width=\"32\""), std::string::npos);
  // Only the link target is replaced. The visible text keeps the address as it was declared, which
  // is harmless there because text is never followed.
  EXPECT_NE(a.body.find("<a href=\"#ZgotmplZ\">javascript:alert(1)</a>"), std::string::npos);
  EXPECT_NE(a.body.find("<img src=\"http://hostile.example/a.png%22%3E%3Cscript%3Ealert%282%29"
                        "%3C/script%3E\""),
            std::string::npos);
  EXPECT_NE(a.body.find("<img src=\"http://hostile.example/b.png%27%20onerror=%27alert%283%29\""),
            std::string::npos);
  EXPECT_EQ(a.body.find("href=\"javascript:"), std::string::npos);

  // A javascript: site is a query value, never a link target.
  Answer js = Get("/icons?url=javascript:alert(document.cookie)");
  // Discovery has no icons for this site, so the page under test is the error page, which still
  // repeats the parameter in its form field.
  EXPECT_EQ(js.body.find("href=\"javascript:"), std::string::npos);
  EXPECT_NE(js.body.find("value=\"javascript:alert(document.cookie)\""), std::string::npos);
}

TEST_F(PagesTest, StaticAssets) {
  // An empty type means it is checked separately below. The ages are 365 days for four of the
  // files and 30 days for site.css.
  struct {
    std::string_view path;
    std::string_view type;
    std::string_view cache;
  } cases[] = {
      {"/favicon.ico", "", "max-age=31536000"},
      {"/apple-touch-icon.png", "image/png", "max-age=31536000"},
      {"/icon.svg", "image/svg+xml", "max-age=31536000"},
      {"/pico.min.css", "text/css; charset=utf-8", "max-age=31536000"},
      {"/site.css", "text/css; charset=utf-8", "max-age=2592000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Answer a = Get(c.path);
    EXPECT_EQ(a.code, 200);
    // Dropping the leading slash turns the request path into the asset's file name.
    EXPECT_EQ(a.body, SourceAsset(c.path.substr(1)));
    if (!c.type.empty()) {
      EXPECT_EQ(a.header.Get("Content-Type"), c.type);
    }
    EXPECT_EQ(a.header.Values("Cache-Control"), std::vector<std::string>{std::string(c.cache)});
    EXPECT_EQ(a.header.Get("Accept-Ranges"), "bytes");
    // Built-in files have no time, so they carry no validator and are never "not modified".
    EXPECT_FALSE(a.header.Has("Last-Modified"));
    // The date lies far in the future, so a file that had a modification time would be answered
    // with 304. A 200 shows that the condition is ignored.
    Answer revalidated = Get(c.path, {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}});
    EXPECT_EQ(revalidated.code, 200);
  }
  Answer ico = Get("/favicon.ico");
  std::string ico_type = ico.header.Get("Content-Type");
  // Both names are in use for this format, so either one is accepted.
  EXPECT_TRUE(ico_type == "image/x-icon" || ico_type == "image/vnd.microsoft.icon") << ico_type;

  // Both ends of a byte range are inclusive, so 0-9 asks for ten bytes. The number after the slash
  // is the full file size, which has to be updated here whenever the icon changes.
  Answer range = Get("/favicon.ico", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(range.code, 206);
  EXPECT_EQ(range.body, SourceAsset("favicon.ico").substr(0, 10));
  EXPECT_EQ(range.header.Get("Content-Range"), "bytes 0-9/99678");
  EXPECT_EQ(range.header.Values("Cache-Control"), std::vector<std::string>{"max-age=31536000"});

  // A HEAD answer has no body but must still announce the length that a GET would send.
  Answer head = Fetch(*router_, "/site.css", "HEAD");
  EXPECT_EQ(head.code, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header.Get("Content-Length"), std::to_string(SourceAsset("site.css").size()));
}

// Reads four bytes with the lowest first, as ICO directories store them: 34 12 00 00 in hex gives
// 0x1234. Going through unsigned char stops bytes from 0x80 upwards from being sign-extended into
// the higher bits. The caller must make sure that at + 3 is inside the string.
std::uint32_t LE32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The counterpart with the highest byte first, as PNG stores numbers: 00 00 00 B4 in hex gives
// 180. The same bounds rule applies.
std::uint32_t BE32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// The built-in tree holds the ten files, as the build made them from the assets folder.
TEST(BuiltinAssets, HoldTheTenFiles) {
  auto tree = builtinAssets();
  std::set<std::string> names = {"152x152_icon.png", "apple-touch-icon.png", "favicon.ico",
                                 "icon.svg",         "icons.html",           "index.html",
                                 "main.css",         "not_found.html",       "pico.min.css",
                                 "site.css"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto f = tree->ReadFile(name);
    ASSERT_TRUE(f.has_value()) << f.error().message();
    EXPECT_EQ(f->content, SourceAsset(name));
    // The zero time is what makes the served assets go out without a Last-Modified header.
    EXPECT_EQ(f->modTime.time_since_epoch().count(), 0);
  }
  EXPECT_FALSE(tree->ReadFile("missing.txt").has_value());
  EXPECT_FALSE(tree->ReadFile("").has_value());

  auto pico = *tree->ReadFile("pico.min.css");
  auto site = *tree->ReadFile("site.css");
  auto main = *tree->ReadFile("main.css");
  EXPECT_EQ(pico.content.size(), 83319u);
  EXPECT_TRUE(pico.content.starts_with("@charset \"UTF-8\";/*!\n * Pico CSS"));
  // The order of the two parts matters: in a style sheet the later of two equally specific rules
  // wins, so the site's own rules must follow the framework's.
  EXPECT_EQ(main.content, std::string(pico.content) + std::string(site.content));

  for (const auto& [name, edge] :
       {std::pair{"apple-touch-icon.png", 180u}, std::pair{"152x152_icon.png", 152u}}) {
    SCOPED_TRACE(name);
    std::string_view png = tree->ReadFile(name)->content;
    // A PNG starts with an 8-byte signature, then 8 bytes of chunk length and type. Width
    // therefore sits at offset 16 and height at 20, and the reads below need 24 bytes.
    ASSERT_GT(png.size(), 24u);
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(BE32(png, 16), edge);
    EXPECT_EQ(BE32(png, 20), edge);
  }

  // ICO directory: five 32-bit images of 16, 32, 48, 64 and 128 pixels.
  std::string_view ico = tree->ReadFile("favicon.ico")->content;
  // The directory is a 6-byte header and 16 bytes per image, so five images need at least 86 bytes
  // before any entry may be read.
  ASSERT_GE(ico.size(), 6u + 5 * 16);
  // The length is given explicitly because the text begins with a zero byte, at which a plain
  // literal would end.
  EXPECT_EQ(ico.substr(0, 4), std::string_view("\0\0\1\0", 4));
  ASSERT_EQ(static_cast<unsigned char>(ico[4]), 5);
  unsigned want[] = {16, 32, 48, 64, 128};
  for (int i = 0; i < 5; ++i) {
    std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
    // Width is a single byte in which 256 is written as 0, hence the remainder. For the sizes
    // listed it changes nothing.
    EXPECT_EQ(static_cast<unsigned char>(ico[e]), want[i] % 256);
    EXPECT_EQ(static_cast<unsigned char>(ico[e + 6]), 32);  // bits per pixel
    // The entry holds the image's length at offset 8 and its position at offset 12. Their sum is
    // where the image ends, which must not lie beyond the file.
    EXPECT_LE(LE32(ico, e + 12) + LE32(ico, e + 8), ico.size());
  }

  std::string_view svg = tree->ReadFile("icon.svg")->content;
  EXPECT_NE(svg.find("viewBox=\"0 0 180 180\""), std::string_view::npos);
  EXPECT_NE(svg.find("#6A6A6A"), std::string_view::npos);
}

TEST(RenderHTMLTemplate, FailureKeepsTheStatusAndAppendsTheMessage) {
  auto tmpl = platform::tmpl::Template::Parse("broken.html", "<p>{{URL}}</p>{{ImgWidth URL}}",
                                              templateFuncs());
  ASSERT_TRUE(tmpl.has_value()) << tmpl.error().message();
  CapturedLog log{kServiceLogPrefix, kServiceLogFlags};
  test_support::ResponseRecorder w;
  pageInfo page;
  page.URL = "a&b";
  renderHTMLTemplate(w, 201, **tmpl, pageValue(page), log.log());
  EXPECT_EQ(w.code(), 201);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/html; charset=utf-8");
  const std::string message =
      "server: could not generate output: template: broken.html:1:15: executing at "
      "<{{ImgWidth URL}}>: error calling ImgWidth: argument is not an icon";
  EXPECT_EQ(w.body(), "<p>a&amp;b</p>" + message);
  // The service log prints its own prefix before the message, so the line has it twice.
  std::string line = log.contents();
  EXPECT_TRUE(line.starts_with("server: ")) << line;
  EXPECT_NE(line.find(" " + message + "\n"), std::string::npos) << line;
}

TEST(TemplateFunctions, ImgWidthHalvesTowardZeroAndCurrentYearIsLocal) {
  auto tmpl = platform::tmpl::Template::Parse(
      "t.html", "{{#each Icons}}{{ImgWidth .}},{{/each}}{{CurrentYear}}", templateFuncs());
  ASSERT_TRUE(tmpl.has_value());
  pageInfo page;
  // The odd values show the rounding: 57 gives 28 and 1 gives 0. The negative one pins the
  // direction, since -3 must become -1, whereas rounding down would give -2.
  for (std::int64_t w : {57, 1, 0, 9999, -3}) {
    tessaron::Icon icon;
    icon.Width = w;
    page.Icons.push_back(icon);
  }
  auto out = (*tmpl)->ExecuteToString(pageValue(page));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, "28,0,0,4999,-1," + std::to_string(ThisYear()));
}

// Concurrent first requests may each parse; every caller must end up with the one stored.
TEST(CachedTemplate, ParsedOnceAndSharedByConcurrentFirstCalls) {
  std::vector<std::shared_ptr<const platform::tmpl::Template>> got(8);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, &go, i] {
      while (!go.load()) std::this_thread::yield();
      auto t = cachedTemplate("not_found.html", "not_found.html");
      if (t) got[i] = *t;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto& t : got) EXPECT_EQ(t, got[0]);
  EXPECT_EQ(*cachedTemplate("not_found.html", "not_found.html"), got[0]);
  EXPECT_EQ(*templateFromAsset(/*fromDisk=*/false, "not_found.html", "not_found.html"), got[0]);
  // The key is path and name: another name is another entry.
  auto other = cachedTemplate("not_found.html", "other");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, got[0]);
  EXPECT_EQ((*other)->name(), "other");
  EXPECT_FALSE(cachedTemplate("missing.html", "missing.html").has_value());
}

TEST(DemoURLFromRequest, TrimsAndRestrictsToDemoSites) {
  server open;
  server demo;
  demo.demoSites = {"example.com", "example.org"};
  struct {
    std::string_view target;
    const server* srv;
    std::string want;
    std::string error;
  } cases[] = {
      {"/x", &open, "", ""},
      {"/x?url=%20%20", &open, "", ""},
      {"/x?url=%20Example.com%2FPath%20", &open, "Example.com/Path", ""},
      {"/x?url=%20%20", &demo, "", ""},
      {"/x?url=EXAMPLE.com%2Fx", &demo, "EXAMPLE.com/x", ""},
      {"/x?url=https://example.org:8443/", &demo, "https://example.org:8443/", ""},
      {"/x?url=other.org", &demo, "",
       "this demo only supports these sites: example.com, example.org"},
      {"/x?url=http://", &demo, "", "need a valid demo site URL or hostname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = test_support::NewRequest("GET", c.target);
    auto got = demoURLFromRequest(*c.srv, r);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->Written(), c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }

  // Form fields of a POST body come before the query.
  auto post = test_support::NewRequest("POST", "/x?url=query.example", "url=body.example");
  post.header.Set("Content-Type", "application/x-www-form-urlencoded");
  EXPECT_EQ(demoURLFromRequest(open, post)->Written(), "body.example");
}

// The value is cut at commas and nothing else is done to it: blanks, capitals and empty parts in
// the middle all survive. An empty value is the exception, giving no formats at all instead of a
// single empty one.
TEST(FormatsFromRequest, SplitsWithoutTrimming) {
  struct {
    std::string_view target;
    std::vector<std::string> want;
  } cases[] = {
      {"/x", {}},
      {"/x?formats=", {}},
      {"/x?formats=png,svg", {"png", "svg"}},
      {"/x?formats=png,%20svg", {"png", " svg"}},
      {"/x?formats=PNG,,ico", {"PNG", "", "ico"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(formatsFromRequest(test_support::NewRequest("GET", c.target)), c.want);
  }
}

// Host() gives the host with its port when the URL has one, leaving out user names and paths.
// Otherwise it returns the text unchanged, as for a bare name, a leading blank or a space inside
// the host.
TEST(PageInfo, DerivedValues) {
  struct {
    std::string url;
    std::string host;
  } hosts[] = {
      {"example.com", "example.com"},
      {"https://example.com:8080/x", "example.com:8080"},
      {"http://user@example.com/", "example.com"},
      {"example.com:8080", "example.com:8080"},
      {" https://example.com", " https://example.com"},
      {"http://exa mple.com/", "http://exa mple.com/"},
      {"http://b\u00fccher.example:8080/x|y", "b\u00fccher.example:8080"},
      {"http://1.2.3.4.example.com/", "1.2.3.4.example.com"},
      {"", ""},
  };
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.url);
    pageInfo p;
    p.URL = h.url;
    EXPECT_EQ(p.Host(), h.host);
  }

  pageInfo p;
  EXPECT_EQ(p.Best(), "");
  EXPECT_EQ(p.DefaultURL(), kDefaultSite);
  EXPECT_EQ(p.FormURL(), kDefaultSite);
  // White space alone counts as no URL, so the form falls back to the default. A URL with real
  // content is returned further down with its surrounding blanks intact.
  p.URL = " \t ";
  EXPECT_EQ(p.FormURL(), kDefaultSite);
  p.DemoSites = {"a.example", "b.example"};
  // Once demo sites are set, the first one replaces the built-in default, and the form field
  // follows because it falls back to the same value.
  EXPECT_EQ(p.DefaultURL(), "a.example");
  EXPECT_EQ(p.FormURL(), "a.example");
  EXPECT_EQ(p.ExampleSites(), p.DemoSites);
  p.URL = " x.example ";
  EXPECT_EQ(p.FormURL(), " x.example ");
  p.Icons = FixtureIcons();
  // With no icons the result was empty. With the fixture's three it is the URL of the first, which
  // is also the largest.
  EXPECT_EQ(p.Best(), "http://icons.example/fixture/touch-180.png");
}

}  // namespace
}  // namespace pelorid
