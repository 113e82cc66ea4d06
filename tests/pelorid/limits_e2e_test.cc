// The limits of new discoveries through the real binary: per site (registrable domain), per
// client address (X-Forwarded-For from trusted proxies only), and per site across two instances
// that share one Debian redis-server. The fixture site's own request log counts discoveries.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/decoded_png.h"
#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"
#include "support/raw_client.h"
#include "support/redis_server.h"
#include "support/wait.h"

namespace pelorid {
namespace {

using namespace std::chrono_literals;
using test_support::Env;
using test_support::Fields;
using test_support::HttpGet;
using test_support::RedisServer;
using test_support::Response;
using test_support::RunningPelorid;
using test_support::WaitUntil;

// Every page links one 32 x 32 icon; each request for a page is one discovery of it.
class Site : public test_support::Site {
 public:
  Site() : test_support::Site(Serve) {}

  // The site of the page at `path` as a client names it: "127.0.0.1:PORT/path".
  std::string Named(const std::string& path) const { return Host() + path; }
  int Discoveries(const std::string& path) const { return static_cast<int>(RequestsFor(path)); }

 private:
  static test_support::Reply Serve(const test_support::Site&, const test_support::Request& r) {
    if (r.target == "/icon.png") return {.body = test_support::Png(32, 32)};
    if (r.target.ends_with(".ico") || r.target.ends_with(".png")) return {.status = 404};
    return {.headers = {{"Content-Type", "text/html"}},
            .body = R"(<link rel="icon" href="/icon.png">)"};
  }
};

Env Limited(Env env) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

// The limits count in minutes of the wall clock: a test that needs its counts to stay put waits
// for a minute with `needed` left in it.
void WaitForRoomInTheMinute(std::chrono::seconds needed = 20s) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto intoMinute = now % std::chrono::minutes(1);
  if (std::chrono::minutes(1) - intoMinute < needed) {
    std::this_thread::sleep_for(std::chrono::minutes(1) - intoMinute + 100ms);
  }
}

Response Get(const RunningPelorid& p, const std::string& target, const Fields& headers = {}) {
  return HttpGet(p.port, target, headers);
}

Fields ForwardedFor(const std::string& chain) { return {{"X-Forwarded-For", chain}}; }

// The seconds of "max-age=N" in `r`'s Cache-Control; -1 without one.
long MaxAge(const Response& r) {
  std::smatch m;
  const std::string value = r.header.Get("Cache-Control");
  if (!std::regex_match(value, m, std::regex("max-age=(-?\\d+)"))) return -1;
  return std::stol(m[1]);
}

// A refusal of /allicons.json: `status`, Retry-After within the minute, the error envelope, and
// nothing that lets a cache keep it.
::testing::AssertionResult IsRefusal(const Response& r, int status, const std::string& error) {
  const std::string retry = r.header.Get("Retry-After");
  const std::string body = "{\"error\":\"" + error + "\"}\n";
  if (r.status != status || r.body != body || r.header.Has("Cache-Control") ||
      !std::regex_match(retry, std::regex("[1-9][0-9]?")) || std::stoi(retry) > 60) {
    return ::testing::AssertionFailure()
           << r.status << " Retry-After: " << retry
           << " Cache-Control: " << r.header.Get("Cache-Control") << " body: " << r.body;
  }
  return ::testing::AssertionSuccess();
}

// The icon list of a page of the fixture site.
::testing::AssertionResult IsTheIconList(const Response& r) {
  if (r.status == 200 && r.body.find("/icon.png\",\"width\":32") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << r.status << " " << r.body;
}

std::string AllIcons(const Site& site, const std::string& path) {
  return "/allicons.json?url=" + site.Named(path);
}

TEST(SiteLimit, NewDiscoveriesBeyondItAreRefusedOrFallBackAndCachedAnswersAreNot) {
  WaitForRoomInTheMinute();
  Site site;
  RunningPelorid p(Limited({{"SITE_DISCOVERIES_PER_MINUTE", "2"}}));

  // Three lookups of one page at once share one discovery, which counts once.
  site.Hold([](const test_support::Request& r) { return r.target == "/a"; });
  std::vector<std::unique_ptr<test_support::RawConnection>> asked;
  for (int i = 0; i < 3; ++i) {
    asked.push_back(std::make_unique<test_support::RawConnection>(p.port, 30s));
    ASSERT_TRUE(asked.back()->Send("GET " + AllIcons(site, "/a") +
                                   " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  }
  // All three have missed the cache (the two late ones wait for the discovery in flight).
  ASSERT_TRUE(WaitUntil(
      [&] {
        return site.Discoveries("/a") == 1 &&
               Get(p, "/metrics").body.find("\npelorid_result_cache_misses_total 3\n") !=
                   std::string::npos;
      },
      20s));
  site.Release();
  for (auto& connection : asked) {
    auto answers = test_support::ParseResponses(connection->ReadResponses(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(IsTheIconList(answers[0]));
  }
  EXPECT_TRUE(IsTheIconList(Get(p, AllIcons(site, "/b"))));

  // The allowance of 127.0.0.1 (an address is its own site) is used up: every new page is
  // refused, each endpoint in its own way.
  const std::string refused = "tessaron: too many new discoveries of 127.0.0.1";
  EXPECT_TRUE(IsRefusal(Get(p, AllIcons(site, "/c")), 503, refused));

  const Response page = Get(p, "/icons?url=" + site.Named("/d"));
  EXPECT_EQ(page.status, 503);
  EXPECT_NE(page.body.find(refused), std::string::npos) << page.body;
  EXPECT_FALSE(page.header.Get("Retry-After").empty());

  struct {
    const char* what;
    std::string target;
    std::string location;  // how the Location begins
  } fallbacks[] = {
      {"letter icon", "/icon?size=32&url=" + site.Named("/e"), "/lettericons/"},
      {"fallback URL",
       "/icon?size=32&fallback_icon_url=http://elsewhere.example/i.png&url=" + site.Named("/f"),
       "http://elsewhere.example/i.png"},
  };
  for (const auto& c : fallbacks) {
    SCOPED_TRACE(c.what);
    const Response r = Get(p, c.target);
    EXPECT_EQ(r.status, 302);
    EXPECT_TRUE(r.header.Get("Location").starts_with(c.location)) << r.header.Get("Location");
    // Kept only until the limit admits discoveries again, not for the usual 30 days.
    EXPECT_GE(MaxAge(r), 1);
    EXPECT_LE(MaxAge(r), 60);
  }
  for (const char* path : {"/c", "/d", "/e", "/f"}) EXPECT_EQ(site.Discoveries(path), 0) << path;
  const std::string metrics = Get(p, "/metrics").body;
  EXPECT_NE(metrics.find("\npelorid_discoveries_refused_total{limit=\"site\"} 4\n"),
            std::string::npos)
      << metrics;

  // Answers from the cache are never limited: the icon of a cached page, with the usual
  // lifetime.
  EXPECT_TRUE(IsTheIconList(Get(p, AllIcons(site, "/a"))));
  const Response cached = Get(p, "/icon?size=32&url=" + site.Named("/b"));
  EXPECT_EQ(cached.status, 302);
  EXPECT_EQ(cached.header.Get("Location"), site.Url("/icon.png"));
  EXPECT_EQ(MaxAge(cached), 2592000);
  EXPECT_EQ(site.Discoveries("/a"), 1);
  EXPECT_EQ(site.Discoveries("/b"), 1);
}

// With "output" the same holds: over the limit, the fallback is drawn at P with the short
// lifetime and never kept as the site's answer; a ready-made answer made before is served on.
TEST(SiteLimit, ReadyMadeIconsFallBackBrieflyAndAreNotKept) {
  WaitForRoomInTheMinute();
  Site site;
  RunningPelorid p(Limited({{"SITE_DISCOVERIES_PER_MINUTE", "1"}}));
  const std::string made = "/icon?size=48&output=png&url=" + site.Named("/a");
  const Response first = Get(p, made);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(MaxAge(first), 2592000);

  const std::string limited = "/icon?size=48&output=png&url=" + site.Named("/b");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Response r = Get(p, limited);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header.Get("Content-Type"), "image/png");
    const auto png = test_support::DecodePng(r.body);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 48);
    EXPECT_GE(MaxAge(r), 1);
    EXPECT_LE(MaxAge(r), 60);
  }
  EXPECT_EQ(site.Discoveries("/b"), 0);
  const std::string metrics = Get(p, "/metrics").body;
  EXPECT_NE(metrics.find("\npelorid_ready_icon_cache_entries 1\n"), std::string::npos);

  const Response again = Get(p, made);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(MaxAge(again), 2592000);
  EXPECT_EQ(site.Discoveries("/a"), 1);
}

TEST(ClientLimit, CountsThePeerOrTheAddressATrustedProxyForwardedAndNeverACachedAnswer) {
  WaitForRoomInTheMinute();
  Site site;
  RunningPelorid direct(Limited({{"CLIENT_DISCOVERIES_PER_MINUTE", "1"}}));
  RunningPelorid proxied(Limited(
      {{"CLIENT_DISCOVERIES_PER_MINUTE", "1"}, {"TRUSTED_PROXIES", "10.0.0.0/8,127.0.0.0/8"}}));
  const std::string refused = "tessaron: too many new discoveries for this client";
  struct {
    const char* what;
    const RunningPelorid* instance;
    std::string path;
    std::string forwardedFor;
    int status;
  } cases[] = {
      // Without trusted proxies the forwarded addresses are the client's own words: both
      // requests count for the peer, 127.0.0.1.
      {"untrusted: the first", &direct, "/u1", "203.0.113.1", 200},
      {"untrusted: another forwarded address", &direct, "/u2", "203.0.113.2", 429},
      {"untrusted: a cached page", &direct, "/u1", "203.0.113.2", 200},
      // From a trusted proxy the last entry is the client, whatever comes before it.
      {"trusted: one client", &proxied, "/t1", "198.51.100.9, 203.0.113.1", 200},
      {"trusted: another client", &proxied, "/t2", "203.0.113.2", 200},
      {"trusted: the first client again", &proxied, "/t3", "203.0.113.2, 203.0.113.1", 429},
      {"trusted: the first client, a cached page", &proxied, "/t2", "203.0.113.1", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = Get(*c.instance, AllIcons(site, c.path), ForwardedFor(c.forwardedFor));
    if (c.status == 200) {
      EXPECT_TRUE(IsTheIconList(r));
    } else {
      EXPECT_TRUE(IsRefusal(r, c.status, refused));
      EXPECT_EQ(site.Discoveries(c.path), 0);
    }
  }
  // /icon falls back for a client over its limit, briefly.
  const Response icon =
      Get(proxied, "/icon?size=32&url=" + site.Named("/t4"), ForwardedFor("203.0.113.1"));
  EXPECT_EQ(icon.status, 302);
  EXPECT_TRUE(icon.header.Get("Location").starts_with("/lettericons/"));
  EXPECT_LE(MaxAge(icon), 60);
  EXPECT_EQ(site.Discoveries("/t4"), 0);
  // So does a ready-made icon, drawn at its size.
  const Response ready = Get(proxied, "/icon?size=32&output=png&url=" + site.Named("/t5"),
                             ForwardedFor("203.0.113.1"));
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.header.Get("Content-Type"), "image/png");
  EXPECT_LE(MaxAge(ready), 60);
  EXPECT_EQ(site.Discoveries("/t5"), 0);
}

TEST(Limits, AClientOverItsLimitGets429AndLeavesTheSiteItsAllowance) {
  WaitForRoomInTheMinute();
  Site site;
  RunningPelorid p(Limited({{"SITE_DISCOVERIES_PER_MINUTE", "2"},
                            {"CLIENT_DISCOVERIES_PER_MINUTE", "1"},
                            {"TRUSTED_PROXIES", "127.0.0.1"}}));
  EXPECT_TRUE(IsTheIconList(Get(p, AllIcons(site, "/w1"), ForwardedFor("203.0.113.1"))));
  // Over both limits would be the site's second discovery: the client's own limit answers,
  // and the site's allowance is not used up by it.
  EXPECT_TRUE(IsRefusal(Get(p, AllIcons(site, "/w2"), ForwardedFor("203.0.113.1")), 429,
                        "tessaron: too many new discoveries for this client"));
  EXPECT_TRUE(IsTheIconList(Get(p, AllIcons(site, "/w3"), ForwardedFor("203.0.113.2"))));
  EXPECT_TRUE(IsRefusal(Get(p, AllIcons(site, "/w4"), ForwardedFor("203.0.113.3")), 503,
                        "tessaron: too many new discoveries of 127.0.0.1"));
  EXPECT_EQ(site.Discoveries("/w2") + site.Discoveries("/w4"), 0);
}

TEST(SiteLimit, TwoInstancesOnOneRedisShareTheCount) {
  RedisServer redis;
  WaitForRoomInTheMinute();
  Site site;
  const Env env = Limited({{"SITE_DISCOVERIES_PER_MINUTE", "2"}, {"REDIS_URL", redis.URL()}});
  RunningPelorid a(env), b(env);
  EXPECT_TRUE(IsTheIconList(Get(a, AllIcons(site, "/r1"))));
  EXPECT_TRUE(IsTheIconList(Get(b, AllIcons(site, "/r2"))));
  // Each instance has discovered once: alone, each would still admit one more.
  const std::string refused = "tessaron: too many new discoveries of 127.0.0.1";
  EXPECT_TRUE(IsRefusal(Get(a, AllIcons(site, "/r3")), 503, refused));
  EXPECT_TRUE(IsRefusal(Get(b, AllIcons(site, "/r4")), 503, refused));
  // What the other instance stored in Redis is no new discovery.
  EXPECT_TRUE(IsTheIconList(Get(b, AllIcons(site, "/r1"))));
  EXPECT_EQ(site.Discoveries("/r1"), 1);
  EXPECT_EQ(site.Discoveries("/r3") + site.Discoveries("/r4"), 0);
}

}  // namespace
}  // namespace pelorid
