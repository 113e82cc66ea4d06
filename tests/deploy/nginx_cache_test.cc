// Debian's nginx with deploy/nginx/pelorid.conf in front of real pelorid instances: what the
// instances allow to be cached is answered by nginx alone, what they do not allow always
// reaches them, and expired answers stand in while the instances are down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nginx_front.h"
#include "support/fixture_server.h"
#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"
#include "support/ports.h"
#include "support/required_tool.h"

namespace pelorid {

using namespace test_support;
namespace {

using test_support::NginxFront;

std::string NginxBinary() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

// Skips the test where nginx is not installed; under CI its absence is a failure.
#define REQUIRE_NGINX()                \
  REQUIRE_TOOL(!NginxBinary().empty(), \
               "nginx is not installed (scripts/install-deps.sh installs it)")

test_support::Reply File(std::string body, std::string type = "application/octet-stream") {
  return test_support::Reply{200, {{"Content-Type", std::move(type)}}, std::move(body)};
}

// A page with two icons; `delay` holds the page back, so that a discovery takes that long.
std::map<std::string, test_support::Reply> IconSite(
    std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  test_support::Reply page = File(R"(<!doctype html><html><head>
<link rel="icon" href="/32.png"><link rel="apple-touch-icon" href="/120.png">
</head><body>hello</body></html>)",
                                  "text/html; charset=utf-8");
  page.headerDelay = delay;
  return {{"/", page},
          {"/32.png", File(test_support::Png(32, 32))},
          {"/120.png", File(test_support::Png(120, 120))}};
}

Env InstanceEnv(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

// The instances behind one nginx, and what their request logs say.
class Instances {
 public:
  // Each instance keeps its port across a restart: nginx knows it by that port.
  Instances(int count, const Env& env) : ports_(count) {
    for (const ReservedPort& port : ports_) {
      running_.push_back(std::make_unique<RunningPelorid>(env, port.port()));
    }
  }

  std::vector<unsigned short> Ports() const {
    std::vector<unsigned short> ports;
    for (const auto& p : running_) ports.push_back(p->port);
    return ports;
  }

  void Stop(int i) { running_.at(i)->process.reset(); }
  void Restart(int i, const Env& env) {
    const unsigned short port = running_.at(i)->port;
    running_.at(i).reset();
    running_.at(i) = std::make_unique<RunningPelorid>(env, port);
  }

  // GET requests for `target` that reached the running instances. Each instance logs a
  // request before answering it; a request made straight to it afterwards and found in its
  // log shows that every earlier line has been read.
  int Requests(std::string_view target) {
    int total = 0;
    for (auto& p : running_) {
      if (!p->process) continue;
      const std::string marker = "/up?settled=" + std::to_string(++markers_);
      EXPECT_EQ(HttpRequest(p->port, "GET", marker).status, 200);
      EXPECT_TRUE(p->process->WaitForOutput(" GET " + marker + " "));
      const std::string out = p->process->out();
      const std::string needle = " GET " + std::string(target) + " ";
      for (auto at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) {
        ++total;
      }
    }
    return total;
  }

 private:
  std::vector<ReservedPort> ports_;
  std::vector<std::unique_ptr<RunningPelorid>> running_;
  int markers_ = 0;
};

const std::string kSiteFile = std::string(PELORID_SOURCE_DIR) + "/deploy/nginx/pelorid.conf";

// The parts of an answer a cache must keep.
void ExpectSameAnswer(const Response& got, const Response& want) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.body, want.body);
  EXPECT_EQ(got.header.Get("Content-Type"), want.header.Get("Content-Type"));
  EXPECT_EQ(got.header.Get("Location"), want.header.Get("Location"));
  EXPECT_EQ(got.header.Get("ETag"), want.header.Get("ETag"));
  EXPECT_EQ(got.header.Values("Cache-Control"), want.header.Values("Cache-Control"));
}

TEST(NginxCache, CachesWhatTheInstancesAllowAndNothingElse) {
  REQUIRE_NGINX();
  Site icons(IconSite());
  Site empty({});
  Instances instances(2, InstanceEnv());
  NginxFront front(NginxBinary(), kSiteFile, instances.Ports());
  ASSERT_TRUE(front.ok()) << front.error();

  struct Case {
    std::string target;
    int status;
    bool cached;
  };
  const Case cases[] = {
      {"/allicons.json?url=" + icons.Host(), 200, true},
      {"/allicons.json?url=" + icons.Host() + "&formats=png", 200, true},
      {"/icon?url=" + icons.Host() + "&size=100", 302, true},
      // No icon fits: a redirect to a letter icon, then the letter icon itself.
      {"/icon?url=" + empty.Host() + "&size=64", 302, true},
      {"/lettericons/M-64-EFC25D.png", 200, true},
      {"/lettericons/M-EFC25D.svg", 200, true},
      // A ready-made image of the icon, and one of the letter icon.
      {"/icon?url=" + icons.Host() + "&size=64&output=png", 200, true},
      {"/icon?url=" + empty.Host() + "&size=64&output=webp&theme=dark", 200, true},
      // Answers without Cache-Control must reach an instance every time.
      {"/up", 200, false},
      {"/allicons.json", 400, false},
      {"/icon?url=" + icons.Host() + "&size=nope", 400, false},
      {"/lettericons/M-144-EFC25D.gif", 400, false},
  };
  constexpr int kRepeats = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Response first = HttpRequest(front.port(), "GET", c.target);
    EXPECT_EQ(first.status, c.status) << first.body;
    for (int i = 1; i < kRepeats; ++i) {
      const Response again = HttpRequest(front.port(), "GET", c.target);
      ExpectSameAnswer(again, first);
      EXPECT_EQ(again.header.Get("X-Cache-Status"), c.cached ? "HIT" : "MISS");
    }
    EXPECT_EQ(instances.Requests(c.target), c.cached ? 1 : kRepeats);
  }

  // The metrics are for Prometheus on each instance, not for the public.
  EXPECT_EQ(HttpRequest(front.port(), "GET", "/metrics").status, 404);
  EXPECT_EQ(instances.Requests("/metrics"), 0);
}

TEST(NginxCache, AnswersIfNoneMatchFromTheCache) {
  REQUIRE_NGINX();
  Site icons(IconSite());
  Instances instances(1, InstanceEnv());
  NginxFront front(NginxBinary(), kSiteFile, instances.Ports());
  ASSERT_TRUE(front.ok()) << front.error();
  // A letter icon and a ready-made image: both carry a strong ETag.
  for (const std::string& target : {std::string("/lettericons/Q-32-336699.png"),
                                    "/icon?url=" + icons.Host() + "&size=48&output=png"}) {
    SCOPED_TRACE(target);
    const Response first = HttpRequest(front.port(), "GET", target);
    ASSERT_EQ(first.status, 200);
    const std::string etag = first.header.Get("ETag");
    ASSERT_FALSE(etag.empty());

    const Response matching = HttpRequest(front.port(), "GET", target, {{"If-None-Match", etag}});
    EXPECT_EQ(matching.status, 304);
    EXPECT_EQ(matching.body, "");
    EXPECT_EQ(matching.header.Get("ETag"), etag);
    const Response other =
        HttpRequest(front.port(), "GET", target, {{"If-None-Match", "\"other\""}});
    ExpectSameAnswer(other, first);
    EXPECT_EQ(instances.Requests(target), 1);
  }
}

TEST(NginxCache, ConcurrentMissesMakeOneUpstreamRequest) {
  REQUIRE_NGINX();
  // Discovery takes a second, so every request below arrives while the first is upstream.
  Site slow(IconSite(std::chrono::milliseconds(1000)));
  Instances instances(2, InstanceEnv());
  NginxFront front(NginxBinary(), kSiteFile, instances.Ports());
  ASSERT_TRUE(front.ok()) << front.error();
  const std::string target = "/allicons.json?url=" + slow.Host();

  std::vector<std::future<Response>> answers;
  for (int i = 0; i < 6; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      return test_support::HttpRequest(front.port(), "GET", target);
    }));
  }
  std::vector<Response> got;
  for (auto& a : answers) got.push_back(a.get());
  ASSERT_EQ(got[0].status, 200) << got[0].body;
  EXPECT_NE(got[0].body.find("/120.png"), std::string::npos) << got[0].body;
  for (const Response& r : got) ExpectSameAnswer(r, got[0]);
  EXPECT_EQ(instances.Requests(target), 1);
}

// Asks nginx for `target` until its answer says `status` (X-Cache-Status), checking that every
// answer meanwhile is `want`.
::testing::AssertionResult AnswersUntil(unsigned short port, const std::string& target,
                                        const Response& want, std::string_view status,
                                        std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string seen;
  while (std::chrono::steady_clock::now() < deadline) {
    const Response r = HttpRequest(port, "GET", target);
    if (r.status != want.status || r.body != want.body) {
      return ::testing::AssertionFailure() << "answer " << r.status << " " << r.body;
    }
    const std::string cache = r.header.Get("X-Cache-Status");
    if (cache == status) return ::testing::AssertionSuccess();
    if (seen.empty() || !seen.ends_with(cache)) seen += " " + cache;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ::testing::AssertionFailure() << "no " << status << " answer; seen:" << seen;
}

TEST(NginxCache, ServesExpiredAnswersWhileTheInstancesAreDown) {
  REQUIRE_NGINX();
  Site icons(IconSite());
  // Answers expire after a second, so that the cache must ask again soon.
  const Env env = InstanceEnv({{"HTTP_MAX_AGE_DURATION", "1s"}});
  Instances instances(2, env);
  NginxFront front(NginxBinary(), kSiteFile, instances.Ports());
  ASSERT_TRUE(front.ok()) << front.error();
  const std::string target = "/allicons.json?url=" + icons.Host();
  const Response first = HttpRequest(front.port(), "GET", target);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.header.Values("Cache-Control"), std::vector<std::string>{"max-age=1"});

  // One instance down: the other answers everything that is not cached, whichever of the
  // two nginx tries first.
  instances.Stop(0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(HttpRequest(front.port(), "GET", "/up").status, 200);
  EXPECT_EQ(instances.Requests("/up"), 2);

  // All down: once expired, the old answer is served as it was.
  instances.Stop(1);
  EXPECT_TRUE(AnswersUntil(front.port(), target, first, "STALE", std::chrono::seconds(10)))
      << front.ErrorLog();

  // Back up: the instance is asked again in the background while clients keep getting the
  // old answer at once, never waiting for the refresh (which would show as EXPIRED).
  instances.Restart(0, env);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int asked = 0;
  while (asked == 0 && std::chrono::steady_clock::now() < deadline) {
    const Response r = HttpRequest(front.port(), "GET", target);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.body, first.body);
    const std::string cache = r.header.Get("X-Cache-Status");
    EXPECT_TRUE(cache == "STALE" || cache == "UPDATING" || cache == "HIT") << cache;
    asked = instances.Requests(target);
  }
  EXPECT_EQ(asked, 1) << front.ErrorLog();
}

}  // namespace
}  // namespace pelorid
