// The client against Debian's redis-server on loopback, and against a listener that never
// answers.
#include "platform/redis/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <optional>
#include <thread>

#include "support/redis_server.h"
#include "support/tls_front.h"
#include "support/wait.h"

namespace platform::redis {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using test_support::RedisServer;
using Result = std::expected<Reply, Error>;

ClientOptions Options(unsigned short port, std::string password = "", std::int64_t database = 0) {
  ClientOptions o;
  o.endpoint = {"127.0.0.1", port, database, "", std::move(password)};
  // A sanitizer build on a busy machine must not look like a slow server; the tests of the
  // time limit set their own.
  o.callTimeout = 10s;
  o.connectTimeout = 10s;
  return o;
}

// The outcome of one command, or none when it did not end within 10 s.
std::optional<Result> Call(Client& client, std::vector<std::string> args) {
  net::io_context io;
  std::optional<Result> out;
  net::co_spawn(io, client.Command(std::move(args)), [&](std::exception_ptr e, Result r) {
    if (!e) out = std::move(r);
  });
  io.run_for(10s);
  return out;
}

// The text of a string or status reply; else a description that no test expects.
std::string Text(const std::optional<Result>& r) {
  if (!r) return "(did not end)";
  if (!*r) return "(failed: " + (*r).error().message() + ")";
  if ((*r)->type != Reply::Type::kString && (*r)->type != Reply::Type::kStatus) {
    return "(reply of type " + std::to_string(static_cast<int>((*r)->type)) + ")";
  }
  return (*r)->str;
}

// True once the client answers a PING again (it reconnects by itself).
::testing::AssertionResult AnswersAgain(Client& client) {
  return test_support::WaitUntil([&] { return Text(Call(client, {"PING"})) == "PONG"; }, 10s);
}

TEST(Client, RoundTripsEveryKindOfReply) {
  RedisServer server;
  Client client(Options(server.port()));

  // Binary-safe and larger than one read of hiredis (16 KiB): the rest must not wait for more
  // traffic to be noticed.
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  EXPECT_EQ(Text(Call(client, {"SET", "big", big})), "OK");
  EXPECT_EQ(Text(Call(client, {"GET", "big"})), big);

  auto missing = Call(client, {"GET", "missing"});
  ASSERT_TRUE(missing && *missing);
  EXPECT_TRUE((*missing)->isNil());

  auto counted = Call(client, {"INCR", "n"});
  ASSERT_TRUE(counted && *counted);
  EXPECT_EQ((*counted)->type, Reply::Type::kInteger);
  EXPECT_EQ((*counted)->integer, 1);

  EXPECT_EQ(Text(Call(client, {"SET", "small", "v"})), "OK");
  auto both = Call(client, {"MGET", "small", "missing"});
  ASSERT_TRUE(both && *both);
  ASSERT_EQ((*both)->type, Reply::Type::kArray);
  ASSERT_EQ((*both)->elements.size(), 2u);
  EXPECT_EQ((*both)->elements[0].str, "v");
  EXPECT_TRUE((*both)->elements[1].isNil());

  // An error reply is an answer: the connection goes on serving.
  auto refused = Call(client, {"NOSUCHCOMMAND"});
  ASSERT_TRUE(refused && *refused);
  EXPECT_TRUE((*refused)->isError());
  EXPECT_TRUE((*refused)->str.starts_with("ERR")) << (*refused)->str;
  EXPECT_EQ(Text(Call(client, {"PING"})), "PONG");
}

net::awaitable<void> SetAndGet(Client& client, int i, std::atomic<int>* matched) {
  const std::string key = "k" + std::to_string(i), value = std::string(i * 100, 'a' + i % 26);
  auto set = client.Command({"SET", key, value});
  auto stored = co_await std::move(set);
  auto get = client.Command({"GET", key});
  auto got = co_await std::move(get);
  if (stored && got && got->str == value) ++*matched;
}

TEST(Client, ConcurrentCallersFromSeveralThreadsEachGetTheirOwnReply) {
  RedisServer server;
  Client client(Options(server.port()));
  net::thread_pool callers(2);
  std::atomic<int> matched{0};
  constexpr int kCalls = 300;
  for (int i = 0; i < kCalls; ++i) {
    net::co_spawn(callers, SetAndGet(client, i, &matched), [](std::exception_ptr) {});
  }
  callers.join();
  EXPECT_EQ(matched.load(), kCalls);
}

TEST(Client, LogsInAndSelectsTheDatabaseOfItsAddress) {
  RedisServer server({"--requirepass", "pw"});
  Client client(Options(server.port(), "pw", 3));
  const std::string info = Text(Call(client, {"CLIENT", "INFO"}));
  EXPECT_NE(info.find(" db=3 "), std::string::npos) << info;

  Client wrong(Options(server.port(), "not the password"));
  const std::string refused = Text(Call(wrong, {"PING"}));
  EXPECT_TRUE(refused.starts_with("(failed: redis: AUTH refused: ")) << refused;
}

TEST(Client, GivesUpOnAServerThatNeverAnswersWithinTheTimeLimit) {
  test_support::SilentListener silent;
  ClientOptions options = Options(silent.port());
  options.callTimeout = 200ms;
  options.connectTimeout = 5s;  // the call's own limit must end it first
  std::mutex mu;
  std::vector<bool> availability;
  options.onAvailability = [&](bool up) {
    std::lock_guard lock(mu);
    availability.push_back(up);
  };
  Client client(std::move(options));
  EXPECT_EQ(Text(Call(client, {"PING"})), "(failed: redis: no answer within 200 ms)");
  std::lock_guard lock(mu);
  EXPECT_EQ(availability, std::vector<bool>{false});
}

TEST(Client, ReconnectsByItselfAfterARestartAndAfterAHang) {
  RedisServer server;
  ClientOptions options = Options(server.port());
  options.callTimeout = 500ms;
  std::mutex mu;
  std::vector<bool> availability;
  options.onAvailability = [&](bool up) {
    std::lock_guard lock(mu);
    availability.push_back(up);
  };
  Client client(std::move(options));
  ASSERT_EQ(Text(Call(client, {"SET", "k", "before"})), "OK");

  server.Stop();
  EXPECT_TRUE(Text(Call(client, {"PING"})).starts_with("(failed: redis: ")) << "server is down";
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(AnswersAgain(client));
  // Not a stale answer: the new server started empty.
  auto gone = Call(client, {"GET", "k"});
  ASSERT_TRUE(gone && *gone);
  EXPECT_TRUE((*gone)->isNil());

  // Every client is held for two seconds: the call is given up after 500 ms and the connection
  // made afresh once the server answers again.
  ASSERT_EQ(server.Command({"CLIENT", "PAUSE", "2000", "ALL"}), "OK");
  EXPECT_EQ(Text(Call(client, {"PING"})), "(failed: redis: no answer within 500 ms)");
  EXPECT_TRUE(AnswersAgain(client));

  std::lock_guard lock(mu);
  ASSERT_FALSE(availability.empty());
  EXPECT_TRUE(availability.back());
  EXPECT_NE(std::find(availability.begin(), availability.end(), false), availability.end());
}

}  // namespace
}  // namespace platform::redis
