// Time-outs for slow and idle clients, and the drain of a server that shuts down.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/server.h"
#include "support/raw_client.h"
#include "support/test_server.h"
#include "support/wait.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using test_support::ParseResponses;
using test_support::RawConnection;
using test_support::SlowReader;
using test_support::TestServer;
using test_support::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigAnswer = 24 << 20;

// Requests for "/held" wait until the gate opens; the rest answer at once.
struct Gate {
  std::atomic<int> entered{0};
  std::atomic<bool> open{false};
};

boost::asio::awaitable<void> Sleep(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<void> Serve(ResponseWriter& w, Request& r, std::shared_ptr<Gate> gate) {
  if (r.path == "/held") {
    ++gate->entered;
    while (!gate->open) co_await Sleep(5ms);
    (void)w.Write("held done");
  } else if (r.path == "/slow") {
    co_await Sleep(1500ms);
    (void)w.Write("slow done");
  } else if (r.path == "/big") {
    (void)w.Write(std::string(kBigAnswer, 'b'));
  } else {
    (void)w.Write("ok");
  }
}

Handler GatedHandler(std::shared_ptr<Gate> gate) {
  return [gate](ResponseWriter& w, Request& r) { return Serve(w, r, gate); };
}

std::string Get(std::string_view target, std::string_view extra = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" + std::string(extra) + "\r\n";
}

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Short bounds, so that each case takes a fraction of a second.
constexpr Timeouts kShort{.head = 300ms, .body = 300ms, .idle = 900ms};

TEST(ServerTimeouts, SlowSendersAreAnswered408AndClosed) {
  TestServer server(GatedHandler(std::make_shared<Gate>()), 2, kShort);
  struct {
    std::string name;
    std::string bytes;
    bool answered;  // 408, else closed without a word
  } cases[] = {
      // Nothing at all: no request to answer.
      {"silent", "", false},
      {"half a head", "GET / HTTP/1.1\r\nHost:", true},
      {"head without its body", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(server.port(), 3s);
    const auto start = Clock::now();
    ASSERT_TRUE(conn.Send(c.bytes));
    const std::string raw = conn.ReadUntilClose();
    const auto took = Since(start);
    EXPECT_GE(took, 250ms);  // not before the bound (less the clocks' slack)
    EXPECT_LT(took, 2500ms);
    auto got = ParseResponses(raw);
    if (c.answered) {
      ASSERT_EQ(got.size(), 1u) << raw;
      EXPECT_EQ(got[0].status, 408);
      EXPECT_EQ(got[0].header.Get("Connection"), "close");
    } else {
      EXPECT_EQ(raw, "");
    }
  }
}

// Progress does not extend the bound: a head sent a byte at a time is still cut at its end.
TEST(ServerTimeouts, HeadTrickledByteByByteIsCutAtTheBound) {
  TestServer server(GatedHandler(std::make_shared<Gate>()), 2, kShort);
  RawConnection conn(server.port(), 50ms);
  const std::string head = "GET / HTTP/1.1\r\nHost: t\r\nX-Pad: " + std::string(1000, 'a');
  const auto start = Clock::now();
  std::string raw;
  for (char byte : head) {
    if (!conn.Send(std::string_view(&byte, 1))) break;
    raw += conn.ReadUntilClose();  // waits 50 ms per byte
    if (!raw.empty() || Since(start) > 3s) break;
  }
  EXPECT_LT(Since(start), 2500ms);
  auto got = ParseResponses(raw);
  ASSERT_EQ(got.size(), 1u) << raw;
  EXPECT_EQ(got[0].status, 408);
}

// The idle bound governs the wait between requests, not the head bound, and it starts again
// after each answer.
TEST(ServerTimeouts, IdleKeepAliveConnectionClosesAfterItsOwnBound) {
  TestServer server(GatedHandler(std::make_shared<Gate>()), 2, kShort);
  RawConnection conn(server.port(), 3s);
  ASSERT_TRUE(conn.Send(Get("/")));
  ASSERT_EQ(ParseResponses(conn.ReadResponses(1)).size(), 1u);
  std::this_thread::sleep_for(600ms);  // past the head bound, within the idle bound
  ASSERT_TRUE(conn.Send(Get("/")));
  auto second = ParseResponses(conn.ReadResponses(1));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].body, "ok");

  const auto start = Clock::now();
  EXPECT_TRUE(conn.WaitForClose());
  EXPECT_GE(Since(start), 800ms);
  EXPECT_EQ(conn.ReadUntilClose(), "");  // closed without a word
}

TEST(ServerTimeouts, SlowHandlerAndSlowlyReadAnswerAreNotCut) {
  TestServer server(GatedHandler(std::make_shared<Gate>()), 2, kShort);
  RawConnection slow(server.port(), 4s);
  ASSERT_TRUE(slow.Send(Get("/slow")));  // five times every bound
  auto got = ParseResponses(slow.ReadResponses(1));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "slow done");

  SlowReader reader(server.port());
  ASSERT_TRUE(reader.Send(Get("/big", "Connection: close\r\n")));
  // About 2 s for the whole answer, past every bound, most of it with the write pending.
  const std::string raw = reader.ReadUntilClose(128 << 10, 10ms, 20s);
  auto big = ParseResponses(raw);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].body.size(), kBigAnswer);
}

TEST(ServerShutdown, ClosesIdleAndRefusesNewConnectionsThenFinishesRequestsInFlight) {
  auto gate = std::make_shared<Gate>();
  TestServer server(GatedHandler(gate), 2);
  RawConnection idle(server.port(), 2s);
  ASSERT_TRUE(idle.Send(Get("/")));
  ASSERT_EQ(ParseResponses(idle.ReadResponses(1)).size(), 1u);
  RawConnection busy(server.port(), 5s);
  ASSERT_TRUE(busy.Send(Get("/held")));
  // A head that has begun to arrive is a request in flight too.
  RawConnection arriving(server.port(), 5s);
  ASSERT_TRUE(arriving.Send(Get("/")));
  ASSERT_EQ(ParseResponses(arriving.ReadResponses(1)).size(), 1u);
  ASSERT_TRUE(arriving.Send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return gate->entered == 1; }));
  // The other answers may still be on their way out of the server for a moment.
  EXPECT_TRUE(WaitUntil([&] { return server.server().InFlight() == 1; }));

  std::promise<int> cut;
  server.server().Shutdown(10s, [&cut](int n) { cut.set_value(n); });
  auto done = cut.get_future();

  EXPECT_TRUE(idle.WaitForClose());
  EXPECT_EQ(idle.ReadUntilClose(), "");
  EXPECT_TRUE(WaitUntil([&] { return !RawConnection(server.port()).connected(); }));
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);

  ASSERT_TRUE(arriving.Send("Host: t\r\n\r\n"));
  auto finished = ParseResponses(arriving.ReadUntilClose());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].body, "ok");
  EXPECT_EQ(finished[0].header.Get("Connection"), "close");

  gate->open = true;
  auto held = ParseResponses(busy.ReadUntilClose());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].body, "held done");
  EXPECT_EQ(held[0].header.Get("Connection"), "close");
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);
}

TEST(ServerShutdown, RequestsStillRunningAtTheBoundAreCutAndCounted) {
  auto gate = std::make_shared<Gate>();
  TestServer server(GatedHandler(gate), 2);
  RawConnection first(server.port(), 5s);
  RawConnection second(server.port(), 5s);
  ASSERT_TRUE(first.Send(Get("/held")));
  ASSERT_TRUE(second.Send(Get("/held")));
  ASSERT_TRUE(WaitUntil([&] { return gate->entered == 2; }));

  std::promise<int> cut;
  const auto start = Clock::now();
  server.server().Shutdown(200ms, [&cut](int n) { cut.set_value(n); });
  auto done = cut.get_future();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_GE(Since(start), 150ms);
  EXPECT_EQ(done.get(), 2);
  // Cut: closed without an answer.
  EXPECT_EQ(first.ReadUntilClose(), "");
  EXPECT_EQ(second.ReadUntilClose(), "");
  gate->open = true;  // lets the handlers end before the server goes
}

TEST(ServerShutdown, WithNothingOpenFinishesAtOnce) {
  TestServer server(GatedHandler(std::make_shared<Gate>()), 2);
  EXPECT_EQ(test_support::HttpGet(server.port(), "/").status, 200);
  std::promise<int> cut;
  server.server().Shutdown(10s, [&cut](int n) { cut.set_value(n); });
  auto done = cut.get_future();
  ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(done.get(), 0);
}

}  // namespace
}  // namespace platform::http
