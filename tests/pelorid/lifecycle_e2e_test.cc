// The connection lifecycle of the real binary: time-outs for slow and idle clients, and the
// drain on SIGTERM or SIGINT, against a fixture site on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/fixture_site.h"
#include "support/images.h"
#include "support/pelorid_process.h"
#include "support/wait.h"

namespace pelorid {

using namespace test_support;
namespace {

using namespace std::chrono_literals;
using test_support::ParseResponses;
using test_support::RawConnection;
using test_support::WaitUntil;
using Clock = std::chrono::steady_clock;

// An icon far larger than the socket buffers between pelorid and a client, and below the
// service's body cap.
const std::string& BigIcon() {
  static const std::string icon = test_support::Gif(64, 64) + std::string(9 << 20, 'x');
  return icon;
}

// A site with one icon, "/big.gif", whose home page can be held back until released or be
// slow to answer.
class Site : public test_support::Site {
 public:
  explicit Site(std::chrono::milliseconds page_delay = 0ms)
      : test_support::Site([page_delay](const test_support::Site&, const test_support::Request& r) {
          return Serve(r, page_delay);
        }) {}

  // True once a discovery has asked for the page.
  bool PageRequested() const { return RequestsFor("/") > 0; }

 private:
  static test_support::Reply Serve(const test_support::Request& r,
                                   std::chrono::milliseconds page_delay) {
    if (r.target == "/") {
      return {.status = 200,
              .headers = {{"Content-Type", "text/html"}},
              .body = R"(<!doctype html><link rel="icon" href="/big.gif">)",
              .headerDelay = page_delay};
    }
    if (r.target == "/big.gif") return {.status = 200, .headers = {}, .body = BigIcon()};
    return {.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "no such file"};
  }
};

Env SiteReachable(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

// Head, body and idle bounds shortened to 1 s, 1 s and 2 s.
Env ShortTimeouts(Env env = {}) {
  env.emplace("TEST_CONNECTION_TIMEOUTS", "1s,1s,2s");
  return SiteReachable(std::move(env));
}

std::string Get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: pelorid\r\n" + extra + "\r\n";
}

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(ConnectionTimeouts, HalfSentRequestsAndIdleConnectionsAreClosedAtTheirBounds) {
  RunningPelorid p(ShortTimeouts());
  struct {
    std::string name;
    std::string bytes;
  } slow[] = {
      {"head", "GET /up HTTP/1.1\r\nHost: pelorid\r\nX-Trickle: abc"},
      {"body", "POST /up HTTP/1.1\r\nHost: pelorid\r\nContent-Length: 10\r\n\r\nabc"},
  };
  for (const auto& c : slow) {
    SCOPED_TRACE(c.name);
    RawConnection conn(p.port, 5s);
    const auto start = Clock::now();
    ASSERT_TRUE(conn.Send(c.bytes));
    auto got = ParseResponses(conn.ReadUntilClose());
    EXPECT_GE(Since(start), 900ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 408);
    EXPECT_EQ(got[0].header.Get("Connection"), "close");
  }

  // Idle: longer than the head bound is fine between requests; the idle bound is not.
  RawConnection conn(p.port, 5s);
  ASSERT_TRUE(conn.Send(Get("/up")));
  ASSERT_EQ(ParseResponses(conn.ReadResponses(1)).size(), 1u);
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(conn.Send(Get("/up")));
  auto again = ParseResponses(conn.ReadResponses(1));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].body, "OK");
  const auto start = Clock::now();
  EXPECT_TRUE(conn.WaitForClose());
  EXPECT_GE(Since(start), 1900ms);
  EXPECT_EQ(conn.ReadUntilClose(), "");
}

TEST(ConnectionTimeouts, SlowDiscoveryAndSlowlyReadAnswerAreNotCut) {
  Site site(/*page_delay=*/2500ms);
  RunningPelorid p(ShortTimeouts(Env{{"SERVER_MODE", "download"}}));

  RawConnection conn(p.port, 15s);
  ASSERT_TRUE(conn.Send(Get("/allicons.json?url=" + site.Host())));
  auto listed = ParseResponses(conn.ReadResponses(1));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].status, 200);
  EXPECT_NE(listed[0].body.find("\"url\":\"http://" + site.Host() + "/big.gif\",\"width\":64"),
            std::string::npos)
      << listed[0].body;

  // The icon's bytes, read over several seconds: the write stays pending past every bound.
  test_support::SlowReader reader(p.port);
  ASSERT_TRUE(reader.Send(Get("/icon?url=" + site.Host() + "&size=64", "Connection: close\r\n")));
  auto got = ParseResponses(reader.ReadUntilClose(128 << 10, 30ms, 60s));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 200);
  EXPECT_TRUE(got[0].body == BigIcon()) << got[0].body.size() << " bytes";
}

TEST(GracefulShutdown, DiscoveryInFlightFinishesWhileIdleAndNewConnectionsAreTurnedAway) {
  Site site;
  site.Hold();
  RunningPelorid p(SiteReachable());
  RawConnection idle(p.port, 5s);
  ASSERT_TRUE(idle.Send(Get("/up")));
  ASSERT_EQ(ParseResponses(idle.ReadResponses(1)).size(), 1u);
  RawConnection busy(p.port, 20s);
  ASSERT_TRUE(busy.Send(Get("/allicons.json?url=" + site.Host())));
  ASSERT_TRUE(WaitUntil([&] { return site.PageRequested(); }, 10s));

  p.process->Signal(SIGTERM);
  ASSERT_TRUE(p.process->WaitForOutput(
      "Received SIGTERM: no new connections; waiting up to 10s for 1 request in flight"));
  EXPECT_TRUE(idle.WaitForClose());
  EXPECT_EQ(idle.ReadUntilClose(), "");
  EXPECT_TRUE(WaitUntil([&] { return !RawConnection(p.port).connected(); }));

  site.Release();
  auto answer = ParseResponses(busy.ReadUntilClose());
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].status, 200);
  EXPECT_TRUE(answer[0].body.starts_with("{\"url\":\"" + site.Host() + "\",\"icons\":[{"))
      << answer[0].body;
  EXPECT_EQ(answer[0].header.Get("Connection"), "close");
  EXPECT_EQ(p.process->WaitForExit(), 0);
  EXPECT_NE(p.process->out().find("GET /allicons.json?url=" + site.Host() + " 200 "),
            std::string::npos);
  EXPECT_TRUE(p.process->out().ends_with("Shutdown complete\n")) << p.process->out();
}

TEST(GracefulShutdown, SecondSignalEndsTheProcessAtOnce) {
  Site site;
  site.Hold();
  RunningPelorid p(SiteReachable());
  RawConnection busy(p.port, 20s);
  ASSERT_TRUE(busy.Send(Get("/allicons.json?url=" + site.Host())));
  ASSERT_TRUE(WaitUntil([&] { return site.PageRequested(); }, 10s));

  p.process->Signal(SIGINT);
  ASSERT_TRUE(p.process->WaitForOutput("Received SIGINT"));
  p.process->Signal(SIGTERM);
  // Well within the 10 s the discovery could still take.
  EXPECT_EQ(p.process->WaitForKillingSignal(5s), SIGTERM);
}

TEST(GracefulShutdown, RequestRunningAtTheBoundIsCutAndTheStatusSaysSo) {
  Site site;
  site.Hold();
  RunningPelorid p(SiteReachable(Env{{"SHUTDOWN_TIMEOUT", "300ms"}}));
  RawConnection busy(p.port, 20s);
  ASSERT_TRUE(busy.Send(Get("/allicons.json?url=" + site.Host())));
  ASSERT_TRUE(WaitUntil([&] { return site.PageRequested(); }, 10s));

  p.process->Signal(SIGTERM);
  EXPECT_EQ(p.process->WaitForExit(10s), 1);
  EXPECT_NE(p.process->out().find("Shutdown cut 1 request still running after 300ms\n"),
            std::string::npos)
      << p.process->out();
  EXPECT_EQ(busy.ReadUntilClose(), "");  // no answer
}

}  // namespace
}  // namespace pelorid
