// Discovery and the result cache through the real binary: a fixture site on loopback, pelorid
// allowed to reach it, and the site's own request log as the count of discoveries.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"
#include "support/tls_front.h"

namespace pelorid {

using namespace test_support;
namespace {

using namespace std::chrono_literals;

// The digest that "sha1sum" reports, computed here independently of the service.
std::string Sha1Hex(std::string_view data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  m.push_back('\x80');
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int s = 56; s >= 0; s -= 8) m.push_back(static_cast<char>(bits >> s));
  for (std::size_t off = 0; off < m.size(); off += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int j = 0; j < 4; ++j) {
        w[i] = w[i] << 8 | static_cast<unsigned char>(m[off + 4 * i + j]);
      }
    }
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
      e = d, d = c, c = std::rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  char hex[41];
  for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
  return hex;
}

const std::string kPage = R"(<!DOCTYPE html>
<html><head><title>Fixture</title>
<link rel="icon" type="image/png" sizes="32x32" href="/icons/favicon-32.png">
<link rel="Shortcut Icon" href="/favicon.ico">
<link rel="apple-touch-icon" href="apple.png">
<link rel="icon" href="/i.gif">
<link rel="icon" href="/logo.svg">
<link rel="mask-icon" href="/mask.svg">
</head><body>Fixture</body></html>
)";
const std::string kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle r="8"/></svg>)";

// Icon files by path. Besides the page's links the site answers one default path with an image
// of one pixel (measured, then dropped) and everything else with an HTML 404.
struct File {
  const char* path;
  std::string body;
  int width = 0;  // 0: dropped by discovery
  const char* format = "";
};
const std::vector<File>& Files() {
  static const std::vector<File> files = {
      {"/favicon.ico", test_support::Ico16And256(), 256, "ico"},
      {"/apple.png", test_support::Png(180, 180), 180, "png"},
      {"/i.gif", test_support::Gif(48, 48), 48, "gif"},
      {"/icons/favicon-32.png", test_support::Png(32, 32), 32, "png"},
      {"/logo.svg", kSvg, 9999, "svg"},
      {"/mask.svg", kSvg, 0, ""},
      {"/apple-touch-icon.png", test_support::Gif(1, 1), 0, ""},
  };
  return files;
}

// The JSON record of the site's file at `path`, as the icon list shows it.
std::string Record(const std::string& origin, std::string_view path) {
  for (const File& f : Files()) {
    if (f.path != path) continue;
    const std::string n = std::to_string(f.width);
    return "{\"url\":\"" + origin + f.path + "\",\"width\":" + n + ",\"height\":" + n +
           ",\"format\":\"" + f.format + "\",\"bytes\":" + std::to_string(f.body.size()) +
           ",\"error\":null,\"sha1sum\":\"" + Sha1Hex(f.body) + "\"}";
  }
  ADD_FAILURE() << "no fixture file " << path;
  return {};
}

// A small site on 127.0.0.1 whose home page can be held back until released.
class Site : public test_support::Site {
 public:
  Site() : test_support::Site(Serve) {}

  // Each discovery reads the home page once (after a failed page read it would still fetch the
  // default icons, so the page alone is the count).
  int Discoveries() const { return static_cast<int>(RequestsFor("/")); }
  int Requests() const { return static_cast<int>(test_support::Site::Requests()); }

  void HoldPage() { Hold(); }

  // The icon-list body for the default formats, with `url` echoed.
  std::string AllIconsBody(const std::string& url) const {
    const std::string o = Origin();
    return "{\"url\":\"" + url + "\",\"icons\":[" + Record(o, "/favicon.ico") + "," +
           Record(o, "/apple.png") + "," + Record(o, "/i.gif") + "," +
           Record(o, "/icons/favicon-32.png") + "]}\n";
  }

 private:
  static test_support::Reply Serve(const test_support::Site&, const test_support::Request& r) {
    if (r.target == "/") {
      return {.status = 200, .headers = {{"Content-Type", "text/html"}}, .body = kPage};
    }
    for (const File& f : Files()) {
      if (r.target == f.path) return {.status = 200, .headers = {}, .body = f.body};
    }
    return {.status = 404,
            .headers = {{"Content-Type", "text/html"}},
            .body = "<!DOCTYPE html><p>Not found</p>"};
  }
};

Env SiteReachable(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

std::string AllIcons(const std::string& url) { return "/allicons.json?url=" + url; }

// True once `count` connections to pelorid's `port` are established and pelorid has read all
// that was sent on them, i.e. their receive queues in /proc/net/tcp are empty.
bool WaitUntilPeloridRead(unsigned short port, int count) {
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // column names
    int read = 0;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, address, remote, state, queues;
      fields >> slot >> address >> remote >> state >> queues;
      read += address == local && state == "01" && queues.ends_with(":00000000");
    }
    if (read >= count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Sends `count` requests for `target` on their own connections while the site's page is held,
// releases it once pelorid has read every request, and returns the answers.
std::vector<Response> ConcurrentGets(Site& site, unsigned short port, const std::string& target,
                                     int count) {
  site.HoldPage();
  std::vector<std::unique_ptr<test_support::RawConnection>> connections;
  for (int i = 0; i < count; ++i) {
    auto c = std::make_unique<test_support::RawConnection>(port, 20s);
    EXPECT_TRUE(c->connected());
    EXPECT_TRUE(c->Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n"));
    connections.push_back(std::move(c));
  }
  EXPECT_TRUE(WaitUntilPeloridRead(port, count));
  site.Release();
  std::vector<Response> answers;
  for (auto& c : connections) {
    auto parsed = test_support::ParseResponses(c->ReadResponses(1));
    answers.push_back(parsed.empty() ? Response{} : parsed.front());
  }
  return answers;
}

TEST(AllIconsJson, ListsTheSiteIconsLargestFirstAndFiltersByFormat) {
  Site site;
  RunningPelorid p(SiteReachable());

  // Link icons and defaults, de-duplicated; the 1-pixel image, the 404 page, the mask icon
  // (never fetched) and, by default, the SVG are left out.
  Response all = HttpRequest(p.port, "GET", AllIcons(site.Host()));
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(all.header.Values("Cache-Control"), std::vector<std::string>{"max-age=2592000"});
  EXPECT_EQ(all.body, site.AllIconsBody(site.Host()));

  // Filtering happens after the cache: the stored discovery still holds the SVG.
  Response some = HttpRequest(p.port, "GET", AllIcons(site.Host()) + "&formats=svg,png");
  EXPECT_EQ(some.status, 200);
  const std::string o = site.Origin();
  EXPECT_EQ(some.body, "{\"url\":\"" + site.Host() + "\",\"icons\":[" + Record(o, "/logo.svg") +
                           "," + Record(o, "/apple.png") + "," +
                           Record(o, "/icons/favicon-32.png") + "]}\n");

  EXPECT_EQ(site.Discoveries(), 1);
  // The page and its seven distinct candidates, each fetched once.
  EXPECT_EQ(site.Requests(), 8);
}

TEST(AllIconsJson, ErrorsCarryTheEnvelopeAndNoCacheControl) {
  RunningPelorid p(SiteReachable());
  struct {
    std::string target;
    int status;
    std::string body;
    bool whole;  // else `body` is how it begins
  } cases[] = {
      {"/allicons.json", 400, "{\"error\":\"need url query parameter\"}\n", true},
      {"/allicons.json?url=%20%09%20", 400, "{\"error\":\"need url query parameter\"}\n", true},
      // A site URL that does not parse: no page, and no default candidates either. The
      // message is the URL parser's own, which names the URL.
      {"/allicons.json?url=127.0.0.1:8x", 404,
       "{\"error\":\"parse \\\"http://127.0.0.1:8x\\\": ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Response r = HttpRequest(p.port, "GET", c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header.Get("Content-Type"), "application/json");
    EXPECT_FALSE(r.header.Has("Cache-Control"));
    if (c.whole) {
      EXPECT_EQ(r.body, c.body);
    } else {
      EXPECT_TRUE(r.body.starts_with(c.body) && r.body.ends_with("\"}\n")) << r.body;
    }
  }
  // The failed discovery went through the cache first, which logged the error before the
  // direct run whose error the client got.
  EXPECT_TRUE(p.process->WaitForOutput(
      "ERR: failed to get icon from cache: parse \"http://127.0.0.1:8x\": "));
}

TEST(ResultCache, OneDiscoveryPerSiteSharedByEveryRoute) {
  Site site;
  RunningPelorid p(SiteReachable());
  const std::string first = HttpRequest(p.port, "GET", AllIcons(site.Host())).body;
  EXPECT_EQ(first, site.AllIconsBody(site.Host()));

  struct {
    std::string target;
    // The site echoed in the icon list, or a regular expression for the redirect's target.
    std::string echo_or_location;
    int discoveries;  // after this request
  } steps[] = {
      {AllIcons(site.Host()), site.Host(), 1},
      // "http://" is what the bare host gets in front, so both name one entry.
      {AllIcons(site.Origin()), site.Origin(), 1},
      {AllIcons("%20" + site.Host() + "%20"), site.Host(), 1},
      // The best icon from the stored list: the smallest of at least 120 pixels.
      {"/icon?url=" + site.Host() + "&size=120", site.Origin() + "/apple\\.png", 1},
      // Nothing fits: the letter icon takes the main colour of the stored PNG's own bytes.
      {"/icon?url=" + site.Host() + "&size=16..20..24", "/lettericons/[^-]+-20-2080e0\\.png", 1},
      // Another URL of the same site is another entry.
      {AllIcons(site.Origin() + "/"), site.Origin() + "/", 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.target);
    Response r = HttpRequest(p.port, "GET", s.target);
    EXPECT_EQ(r.header.Values("Cache-Control"), std::vector<std::string>{"max-age=2592000"});
    if (s.target.starts_with("/icon?")) {
      EXPECT_EQ(r.status, 302);
      EXPECT_TRUE(std::regex_match(r.header.Get("Location"), std::regex(s.echo_or_location)))
          << r.header.Get("Location");
    } else {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, site.AllIconsBody(s.echo_or_location));
    }
    EXPECT_EQ(site.Discoveries(), s.discoveries);
  }
  EXPECT_EQ(site.Requests(), 16);
}

TEST(ResultCache, ConcurrentRequestsForAnUncachedSiteShareOneDiscovery) {
  Site site;
  RunningPelorid p(SiteReachable());
  const std::vector<Response> answers = ConcurrentGets(site, p.port, AllIcons(site.Host()), 64);
  for (const Response& r : answers) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, site.AllIconsBody(site.Host()));
  }
  EXPECT_EQ(site.Discoveries(), 1);
  EXPECT_EQ(site.Requests(), 8);
}

TEST(ResultCache, SizeZeroKeepsNothingYetConcurrentRequestsShare) {
  Site site;
  RunningPelorid p(SiteReachable(Env{{"CACHE_SIZE_MB", "0"}}));
  for (int discoveries : {1, 2}) {
    Response r = HttpRequest(p.port, "GET", AllIcons(site.Host()));
    EXPECT_EQ(r.body, site.AllIconsBody(site.Host()));
    EXPECT_EQ(site.Discoveries(), discoveries);
  }
  const std::vector<Response> answers = ConcurrentGets(site, p.port, AllIcons(site.Host()), 64);
  for (const Response& r : answers) EXPECT_EQ(r.body, site.AllIconsBody(site.Host()));
  EXPECT_EQ(site.Discoveries(), 3);
}

// The real web is HTTPS: the site behind Debian's nginx with HTTP/2, its certificate from an
// authority that only this pelorid trusts, through its extra CA file.
TEST(Https, SiteIsDiscoveredOverOneHttp2Connection) {
  Site site;
  test_support::TestCertificateAuthority ca;
  test_support::TlsFront front({{ca.Issue("site", {"IP:127.0.0.1"}), site.Host()}});
  const std::string url = front.Origin() + "/";
  const std::string o = front.Origin();
  RunningPelorid p(SiteReachable(Env{{"TLS_EXTRA_CA_FILE", ca.CertFile()}}));

  Response all = HttpRequest(p.port, "GET", AllIcons(url));
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.body, "{\"url\":\"" + url + "\",\"icons\":[" + Record(o, "/favicon.ico") + "," +
                          Record(o, "/apple.png") + "," + Record(o, "/i.gif") + "," +
                          Record(o, "/icons/favicon-32.png") + "]}\n");
  // The page and its seven distinct candidates, all over one HTTP/2 connection.
  ASSERT_TRUE(front.WaitForRequests(8));
  const auto served = front.Requests();
  EXPECT_EQ(served.size(), 8u);
  for (const auto& line : served) EXPECT_NE(line.find(" HTTP/2.0 "), std::string::npos) << line;
  EXPECT_EQ(front.Connections(), 1);

  // Without the extra root the system's store alone decides: the site is refused, nothing is
  // found, and the fetch log says why.
  RunningPelorid plain(SiteReachable());
  Response none = HttpRequest(plain.port, "GET", AllIcons(url));
  EXPECT_EQ(none.status, 200);
  EXPECT_NE(none.body.find("\"icons\":[]"), std::string::npos) << none.body;
  EXPECT_TRUE(plain.process->WaitForOutput(
      "Error: GET " + url + " Get \"" + url +
      "\": SSL certificate problem: unable to get local issuer certificate"));
  EXPECT_EQ(front.Requests().size(), 8u);
}

}  // namespace
}  // namespace pelorid
