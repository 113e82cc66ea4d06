// Several instances of the real binary sharing their results through Debian's redis-server:
// the fixture site's own request log is the count of discoveries.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"
#include "support/redis_server.h"
#include "support/wait.h"

namespace pelorid {

using namespace test_support;
namespace {

using namespace std::chrono_literals;
using test_support::RedisServer;
using test_support::WaitUntil;

// A site on 127.0.0.1 whose every page links two icons under "/icons/"; a page is discovered
// once per request for it. Pages can be held back until released.
class Site : public test_support::Site {
 public:
  Site() : test_support::Site(Serve) {}

  // The site URL of the page at `path`, as a client names it: "127.0.0.1:PORT/path".
  std::string Named(const std::string& path = "/") const {
    return Host() + (path == "/" ? "" : path);
  }
  int Discoveries(const std::string& path = "/") const {
    return static_cast<int>(RequestsFor(path));
  }
  void HoldPages() {
    Hold([](const test_support::Request& r) { return !IsIcon(r.target); });
  }

 private:
  static bool IsIcon(const std::string& target) {
    return target.starts_with("/icons/") || target.ends_with(".png") || target.ends_with(".ico");
  }
  static test_support::Reply Serve(const test_support::Site&, const test_support::Request& r) {
    if (r.target == "/icons/32.png") return {.body = test_support::Png(32, 32)};
    if (r.target == "/icons/64.png") return {.body = test_support::Png(64, 64)};
    if (IsIcon(r.target)) return {.status = 404, .body = "not found"};
    return {
        .headers = {{"Content-Type", "text/html"}},
        .body = R"(<link rel="icon" href="/icons/32.png"><link rel="icon" href="/icons/64.png">)"};
  }
};

Env WithRedis(const RedisServer& redis, Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  env.emplace("REDIS_URL", redis.URL());
  return env;
}

std::string AllIcons(const std::string& site) { return "/allicons.json?url=" + site; }

// The icon list of a site as the fixture serves it, largest first.
::testing::AssertionResult IsTheIconList(const Response& r) {
  static const std::regex list(
      R"(\{"url":"[^"]+","icons":\[\{"url":"http://127\.0\.0\.1:\d+/icons/64\.png",[^\]]*\},)"
      R"(\{"url":"http://127\.0\.0\.1:\d+/icons/32\.png",[^\]]*\}\]\}\n)");
  if (r.status == 200 && std::regex_match(r.body, list)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.status << " " << r.body;
}

// Calls of `command` the server has run since it started.
int Calls(const RedisServer& redis, const std::string& command) {
  std::smatch m;
  const std::string stats = redis.Command({"INFO", "commandstats"});
  if (!std::regex_search(stats, m, std::regex("cmdstat_" + command + ":calls=(\\d+)"))) return 0;
  return std::stoi(m[1]);
}

std::string Metrics(unsigned short port) { return HttpRequest(port, "GET", "/metrics").body; }

std::vector<std::string> StoredKeys(const RedisServer& redis) {
  std::string keys = redis.Command({"KEYS", "pelorid:v2:icons:*"});
  std::vector<std::string> out;
  for (size_t at = 0; !keys.empty() && at != std::string::npos;) {
    size_t end = keys.find('\n', at);
    out.push_back(keys.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : end + 1;
  }
  return out;
}

TEST(SharedCache, ThreeInstancesAskedAtOnceMakeOneDiscoveryInAll) {
  RedisServer redis;
  Site site;
  RunningPelorid a(WithRedis(redis)), b(WithRedis(redis)), c(WithRedis(redis));
  const std::vector<unsigned short> ports = {a.port, b.port, c.port};

  site.HoldPages();
  std::vector<std::unique_ptr<test_support::RawConnection>> asked;
  for (unsigned short port : ports) {
    asked.push_back(std::make_unique<test_support::RawConnection>(port, 30s));
    ASSERT_TRUE(asked.back()->Send("GET " + AllIcons(site.Named()) +
                                   " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  }
  // One instance is reading the page, and every one of them has asked for the lock.
  ASSERT_TRUE(WaitUntil([&] { return site.Discoveries() == 1 && Calls(redis, "set") >= 3; }, 20s));
  site.Release();
  for (auto& connection : asked) {
    auto answers = test_support::ParseResponses(connection->ReadResponses(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(IsTheIconList(answers[0]));
  }
  EXPECT_EQ(site.Discoveries(), 1);

  for (unsigned short port : ports)
    EXPECT_TRUE(IsTheIconList(HttpRequest(port, "GET", AllIcons(site.Named()))));
  EXPECT_EQ(site.Discoveries(), 1);
}

TEST(SharedCache, RequestsAreAnsweredWhileRedisIsAwayAndStoredAgainOnceItIsBack) {
  RedisServer redis;
  Site site;
  RunningPelorid p(WithRedis(redis));

  EXPECT_TRUE(IsTheIconList(HttpRequest(p.port, "GET", AllIcons(site.Named("/one")))));
  EXPECT_EQ(StoredKeys(redis).size(), 1u);
  EXPECT_NE(Metrics(p.port).find("\npelorid_redis_up 1\n"), std::string::npos);

  redis.Stop();
  for (const char* path : {"/two", "/three", "/one", "/two"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(IsTheIconList(HttpRequest(p.port, "GET", AllIcons(site.Named(path)))));
  }
  // "/one" and the second "/two" came from the instance's own memory.
  EXPECT_EQ(site.Discoveries("/one") + site.Discoveries("/two") + site.Discoveries("/three"), 3);
  const std::string metrics = Metrics(p.port);
  EXPECT_NE(metrics.find("\npelorid_redis_up 0\n"), std::string::npos) << metrics;
  std::smatch errors;
  ASSERT_TRUE(
      std::regex_search(metrics, errors, std::regex("\npelorid_redis_errors_total (\\d+)\n")));
  EXPECT_GE(std::stoi(errors[1]), 2);
  // Every failure is counted, but logged once in ten seconds, as one whole line.
  const std::string out = p.process->out();
  std::smatch line;
  ASSERT_TRUE(std::regex_search(
      out, line, std::regex("\nhttp:  [0-9/]+ [0-9:.]+ ERR: shared cache: [^\n]*\n")))
      << out;
  EXPECT_EQ(out.find("ERR: shared cache: ", line.position(0) + line.length(0)), std::string::npos)
      << out;

  ASSERT_TRUE(redis.Start());  // empty, on the same port
  // The instance reconnects by itself.
  ASSERT_TRUE(WaitUntil(
      [&] { return Metrics(p.port).find("\npelorid_redis_up 1\n") != std::string::npos; }, 20s));
  EXPECT_TRUE(IsTheIconList(HttpRequest(p.port, "GET", AllIcons(site.Named("/four")))));
  const auto keys = StoredKeys(redis);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].ends_with(site.Named("/four"))) << keys[0];
}

TEST(SharedCache, AStoredValueThatDoesNotDecodeIsDiscoveredAgainAndOverwritten) {
  RedisServer redis;
  Site site;
  // Nothing kept in the instance's memory: every request asks Redis.
  RunningPelorid p(WithRedis(redis, {{"CACHE_SIZE_MB", "0"}}));
  const Response first = HttpRequest(p.port, "GET", AllIcons(site.Named()));
  ASSERT_TRUE(IsTheIconList(first));
  const auto keys = StoredKeys(redis);
  ASSERT_EQ(keys.size(), 1u);
  const std::string stored = redis.Command({"GET", keys[0]});
  ASSERT_TRUE(stored.starts_with(R"({"Icons":[{"url":)")) << stored;

  int discoveries = 1;
  for (const char* garbage : {
           "garbage",
           R"({"Icons":[{"url":1}],"Error":""})",     // another shape
           R"({"Icons":[],"Error":"","Version":2})",  // a form this version does not write
       }) {
    SCOPED_TRACE(garbage);
    ASSERT_EQ(redis.Command({"SET", keys[0], garbage, "KEEPTTL"}), "OK");
    EXPECT_EQ(HttpRequest(p.port, "GET", AllIcons(site.Named())).body, first.body);
    EXPECT_EQ(site.Discoveries(), ++discoveries);
    EXPECT_EQ(redis.Command({"GET", keys[0]}), stored);
    EXPECT_GT(std::stoll(redis.Command({"PTTL", keys[0]})), 0);
  }
  // Served from Redis again.
  EXPECT_EQ(HttpRequest(p.port, "GET", AllIcons(site.Named())).body, first.body);
  EXPECT_EQ(site.Discoveries(), discoveries);
}

TEST(SharedCache, TheSettingIsOptionalAndCheckedAtStartUp) {
  // Unset or blank: no Redis at all, and none of its metrics.
  for (const char* blank : {"", "  "}) {
    RunningPelorid p(Env{{"REDIS_URL", blank}});
    EXPECT_EQ(Metrics(p.port).find("pelorid_redis"), std::string::npos);
  }
  for (const char* bad : {"localhost:6379", "http://127.0.0.1:6379", "redis://127.0.0.1:99999",
                          "redis://:hunter2@127.0.0.1/not-a-database"}) {
    SCOPED_TRACE(bad);
    PeloridProcess p(Env{{"PORT", "0"}, {"REDIS_URL", bad}});
    EXPECT_EQ(p.WaitForExit(), 2);
    EXPECT_TRUE(p.err().starts_with("REDIS_URL: ")) << p.err();
    EXPECT_EQ(p.err().find("hunter2"), std::string::npos) << p.err();
    EXPECT_EQ(p.out().find("Starting server"), std::string::npos);
  }
}

}  // namespace
}  // namespace pelorid
