// URLs of the real web through the real binary: icons declared with empty authorities, a site
// under an international name, names that begin like an IPv4 address, and the demo and
// host-only settings judging URLs as discovery reads them. Fixture names reach a loopback site
// through PINNED_HOSTS_FOR_TEST; the guard still checks them under ALLOW_PRIVATE_NETWORKS.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"

namespace pelorid {

using namespace test_support;
namespace {

using Strings = std::vector<std::string>;

// "bücher.test" as its UTF-8 text, its ASCII form and its escaped form.
const std::string kBooks = "b\u00fccher.test";
const std::string kBooksASCII = "xn--bcher-kva.test";
const std::string kBooksEscaped = "b%C3%BCcher.test";
// A name that begins like an IPv4 address: a name, resolved like any other.
const std::string kDotted = "127.0.0.1.example.test";

// `text` percent-encoded as one query value.
std::string Q(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// One loopback site, reached as 127.0.0.1 and under the pinned names. Its home page declares
// icons the way real pages do: by path, by "file:///" and by an empty "http:///" authority.
class Site : public test_support::Site {
 public:
  Site() : test_support::Site(Serve) {}

  std::string Port() const { return std::to_string(port()); }
  // The site as 127.0.0.1 or under a name, with its port: "127.0.0.1:PORT".
  std::string As(const std::string& host = "127.0.0.1") const { return host + ":" + Port(); }

  // "<Host header> <target>" of every request so far.
  Strings Seen() const {
    Strings out;
    for (const auto& r : Received()) out.push_back(r.Value("Host") + " " + r.target);
    return out;
  }

  // The settings that let pelorid reach the site under its names.
  Env Reachable(Env env = {}) const {
    env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
    env.emplace("PINNED_HOSTS_FOR_TEST",
                kBooksASCII + ":" + Port() + ":127.0.0.1," + kDotted + ":" + Port() + ":127.0.0.1");
    return env;
  }

 private:
  static test_support::Reply Serve(const test_support::Site& site, const test_support::Request& r) {
    const std::string html = "text/html";
    const auto as = [&site](const std::string& host) {
      return host + ":" + std::to_string(site.port());
    };
    if (r.target == "/" || r.target == "/deep") {
      return {
          .status = 200, .headers = {{"Content-Type", html}}, .body = R"(<!DOCTYPE html><html><head>
<link rel="apple-touch-icon" href="/apple.png">
<link rel="apple-touch-icon" sizes="72x72"
      href="file:///usr/lib/R/doc/html/apple-touch-icon-72x72.png">
<link rel="icon" href="http:///i.gif">
</head></html>)"};
    }
    if (r.target == "/based") {
      return {.status = 200,
              .headers = {{"Content-Type", html}},
              .body = "<html><head><base href=\"http://" + as(kDotted) +
                      "/deep/\"><link rel=icon href=\"../i.gif\"></head></html>"};
    }
    if (r.target == "/go") {
      return {.status = 302, .headers = {{"Location", "http://" + as(kBooks) + "/"}}, .body = ""};
    }
    if (r.target == "/apple.png") return {.status = 200, .headers = {}, .body = Png(180)};
    if (r.target == "/usr/lib/R/doc/html/apple-touch-icon-72x72.png") {
      return {.status = 200, .headers = {}, .body = Png(72)};
    }
    if (r.target == "/i.gif") {
      return {.status = 200, .headers = {}, .body = test_support::Gif(48, 48)};
    }
    return {.status = 404, .headers = {{"Content-Type", html}}, .body = "<p>Not found</p>"};
  }

  static std::string Png(std::uint32_t edge) { return test_support::Png(edge, edge); }
};

// The "url" members of an icon-list answer: the echoed site first, then each icon's URL.
Strings Urls(const std::string& body) {
  Strings out;
  static constexpr std::string_view kKey = "\"url\":\"";
  for (std::size_t at = body.find(kKey); at != std::string::npos; at = body.find(kKey, at)) {
    at += kKey.size();
    const std::size_t end = body.find('"', at);
    if (end == std::string::npos) break;
    out.push_back(body.substr(at, end - at));
  }
  return out;
}

// The icons of the site's home page, largest first, on `origin`.
Strings HomeIcons(const std::string& origin) {
  return {origin + "/apple.png", origin + "/usr/lib/R/doc/html/apple-touch-icon-72x72.png",
          origin + "/i.gif"};
}

Strings With(std::string first, Strings rest) {
  rest.insert(rest.begin(), std::move(first));
  return rest;
}

TEST(UrlEdges, IconsDeclaredWithEmptyAuthoritiesLiveOnThePageSite) {
  Site site;
  RunningPelorid p(site.Reachable());
  Response r = HttpRequest(p.port, "GET", "/allicons.json?url=" + site.As());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Urls(r.body), With(site.As(), HomeIcons("http://" + site.As()))) << r.body;
}

TEST(UrlEdges, SiteUnderAnInternationalNameIsDiscoveredListedAndChosen) {
  Site site;
  RunningPelorid p(site.Reachable());
  const std::string books = site.As(kBooks);

  Response all = HttpRequest(p.port, "GET", "/allicons.json?url=" + Q(books));
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(Urls(all.body), With(books, HomeIcons("http://" + books))) << all.body;
  // Every request went out under the ASCII form of the name.
  const Strings seen = site.Seen();
  ASSERT_FALSE(seen.empty());
  for (const std::string& s : seen) EXPECT_TRUE(s.starts_with(site.As(kBooksASCII) + " ")) << s;
  EXPECT_EQ(seen.front(), site.As(kBooksASCII) + " /");

  // The same URL written with escapes in its host names the same site.
  Response escaped = HttpRequest(
      p.port, "GET", "/allicons.json?url=" + Q("http://" + site.As(kBooksEscaped) + "/"));
  EXPECT_EQ(Urls(escaped.body),
            With("http://" + site.As(kBooksEscaped) + "/", HomeIcons("http://" + books)));

  // "/icon" picks from the stored list; the redirect escapes the name's non-ASCII bytes.
  Response icon = HttpRequest(p.port, "GET", "/icon?url=" + Q(books) + "&size=120");
  EXPECT_EQ(icon.status, 302);
  EXPECT_EQ(icon.header.Get("Location"), "http://" + site.As("b%c3%bccher.test") + "/apple.png");

  // The icons page is titled with the host, not the whole URL.
  Response page = HttpRequest(p.port, "GET", "/icons?url=" + Q("http://" + books + "/deep"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Favicon for " + books + "</title>"), std::string::npos);

  // A redirect to the name is converted and checked like a requested URL, and the page's URL
  // keeps the name as the redirect wrote it.
  Response moved = HttpRequest(p.port, "GET", "/allicons.json?url=" + site.As() + "/go");
  EXPECT_EQ(Urls(moved.body), With(site.As() + "/go", HomeIcons("http://" + books)));
}

TEST(UrlEdges, UnreachableSitesAnswerTheSameWhateverTheirScript) {
  // Pinned to loopback, which the guard refuses here: unreachable without asking a name server.
  RunningPelorid p(Env{{"PINNED_HOSTS_FOR_TEST",
                        "xn--nicht-d-cxa.invalid:80:127.0.0.1,nicht-da.invalid:80:127.0.0.1,"
                        "xn--rger-koa.invalid:80:127.0.0.1"}});
  for (const std::string site : {"nicht-d\u00e4.invalid", "nicht-da.invalid"}) {
    SCOPED_TRACE(site);
    Response r = HttpRequest(p.port, "GET", "/allicons.json?url=" + Q(site));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"url\":\"" + site + "\",\"icons\":[]}\n");
  }
  // The letter is the first character of the name as written.
  Response letter = HttpRequest(p.port, "GET", "/icon?url=" + Q("\u00e4rger.invalid") + "&size=32");
  EXPECT_EQ(letter.status, 302);
  EXPECT_EQ(letter.header.Get("Location"), "/lettericons/%c3%84-32.png");
  // A host whose escape spells an escape is no URL, to discovery as to the demo check below.
  Response bad = HttpRequest(p.port, "GET", "/allicons.json?url=ex%252561mple.com");
  EXPECT_EQ(bad.status, 404);
  EXPECT_TRUE(bad.body.starts_with("{\"error\":\"parse \\\"http://ex%2561mple.com\\\": "))
      << bad.body;
}

TEST(UrlEdges, HostsThatBeginLikeAnIPv4AddressAreNames) {
  Site site;
  RunningPelorid p(site.Reachable());
  const std::string dotted = "http://" + site.As(kDotted);
  struct {
    std::string url;
    Strings icons;
  } cases[] = {
      {dotted + "/", HomeIcons(dotted)},
      // From a base element of a page on another host.
      {site.As() + "/based", {dotted + "/i.gif"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Response r = HttpRequest(p.port, "GET", "/allicons.json?url=" + Q(c.url));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Urls(r.body), With(c.url, c.icons)) << r.body;
  }
  EXPECT_EQ(site.Seen().front(), site.As(kDotted) + " /");
}

TEST(UrlEdges, DemoSitesJudgeURLsAsDiscoveryReadsThem) {
  Site site;
  RunningPelorid p(site.Reachable(Env{{"DEMO_SITES", kBooks + ",127.0.0.1"}}));
  const std::string foreign =
      "{\"error\":\"this demo only supports these sites: " + kBooks + ", 127.0.0.1\"}\n";
  const std::string invalid = "{\"error\":\"need a valid demo site URL or hostname\"}\n";
  struct {
    std::string url;
    std::string error;  // empty: allowed
  } cases[] = {
      {site.As() + "/?q=a|b", ""},
      {"http://" + site.As() + "/a|b", ""},
      {site.As(kBooks) + "/x", ""},
      {"http://" + site.As("B%C3%BCCHER.test") + "/", ""},
      {"http://" + site.As(kDotted) + "/", foreign},
      {"other.test", foreign},
      {"ex%2561mple.com", invalid},
      {"http://", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Response r = HttpRequest(p.port, "GET", "/allicons.json?url=" + Q(c.url));
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(Urls(r.body).front(), c.url);
    } else {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, c.error);
    }
  }
}

// A text that another reading takes for a demo site ("evil.test://127.0.0.1:PORT" holds
// "://", so read as it stands it names 127.0.0.1) is judged by the host that discovery would
// fetch for it (evil.test): refused, and nothing is fetched.
TEST(UrlEdges, DemoSitesJudgeTheURLThatIsFetched) {
  Site site;
  // The hosts that a wrong judgement would fetch are pinned to loopback, so that even then no
  // request leaves this machine.
  RunningPelorid p(
      Env{{"DEMO_SITES", "127.0.0.1"},
          {"ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32"},
          {"PINNED_HOSTS_FOR_TEST", "evil.test:80:127.0.0.1,ftp:80:127.0.0.1,HTTP:80:127.0.0.1"}});
  const std::string foreign = "{\"error\":\"this demo only supports these sites: 127.0.0.1\"}\n";
  const std::string invalid = "{\"error\":\"need a valid demo site URL or hostname\"}\n";
  struct {
    std::string url;
    std::string error;  // empty: allowed
  } refused[] = {
      {"evil.test://" + site.As() + "/", foreign},
      {"ftp://" + site.As() + "/", foreign},
      // Only the lower-case scheme is a scheme: this names the host "HTTP".
      {"HTTP://" + site.As() + "/", foreign},
      {"http://evil.test#@" + site.As() + "/", foreign},
      {"https:" + site.As(), invalid},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.url);
    Response r = HttpRequest(p.port, "GET", "/allicons.json?url=" + Q(c.url));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, c.error);
    Response icon = HttpRequest(p.port, "GET", "/icon?size=32&url=" + Q(c.url));
    EXPECT_EQ(icon.status, 400);
    EXPECT_EQ(icon.body, c.error);
  }
  EXPECT_EQ(site.Seen(), Strings{});

  for (const std::string& allowed : {site.As(), "http://" + site.As() + "/", site.As() + "/x"}) {
    SCOPED_TRACE(allowed);
    Response r = HttpRequest(p.port, "GET", "/allicons.json?url=" + Q(allowed));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Urls(r.body).front(), allowed);
  }
  EXPECT_FALSE(site.Seen().empty());
}

TEST(UrlEdges, HostOnlyDomainsCutEveryURLOfTheirHosts) {
  Site site;
  RunningPelorid p(site.Reachable(Env{{"HOST_ONLY_DOMAINS", site.As() + "," + site.As(kBooks)}}));
  struct {
    std::string url;
    std::string page;  // the first request the site sees: "<Host> <target>"; empty: none
  } cases[] = {
      {"http://" + site.As() + "/a|b", site.As() + " /"},
      {"http://" + site.As(kBooks) + "/deep?x#f", site.As(kBooksASCII) + " /"},
      // Cut to the URL above, so answered from its cache entry.
      {"http://" + site.As(kBooksEscaped) + "/deep", ""},
      // Not listed: fetched as asked.
      {"http://" + site.As(kDotted) + "/deep", site.As(kDotted) + " /deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::size_t before = site.Seen().size();
    Response r = HttpRequest(p.port, "GET", "/allicons.json?url=" + Q(c.url));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Urls(r.body).size(), 4u) << r.body;
    const Strings seen = site.Seen();
    if (c.page.empty()) {
      EXPECT_EQ(seen.size(), before);
    } else {
      ASSERT_GT(seen.size(), before);
      EXPECT_EQ(seen[before], c.page);
    }
  }
}

}  // namespace
}  // namespace pelorid
