#include "platform/ratelimit/minute_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/redis/client.h"
#include "support/redis_server.h"
#include "support/run_sync.h"
#include "support/wait.h"

namespace platform::ratelimit {
namespace {

using namespace std::chrono_literals;
using test_support::RunSync;

// A clock the test moves; it starts 10 s into a minute.
struct Clock {
  std::chrono::system_clock::time_point at{std::chrono::minutes(29'000'000) + 10s};
  std::function<std::chrono::system_clock::time_point()> Fn() {
    return [this] { return at; };
  }
};

bool Admitted(const MinuteCounter& c, const std::string& key, std::int64_t limit) {
  return RunSync(c.TryTake(key, limit)).admitted;
}

TEST(MinuteWindowAt, CountsWholeMinutesOfTheWallClock) {
  const auto start = std::chrono::system_clock::time_point(std::chrono::minutes(1000));
  EXPECT_EQ(MinuteWindowAt(start).index, 1000);
  EXPECT_EQ(MinuteWindowAt(start).left, 60s);
  EXPECT_EQ(MinuteWindowAt(start + 59s + 999ms).index, 1000);
  EXPECT_EQ(MinuteWindowAt(start + 59s + 999ms).left, 1s);
  EXPECT_EQ(MinuteWindowAt(start + 60s).index, 1001);
}

TEST(MinuteCounter, AdmitsUpToTheLimitPerKeyAndMinuteAndCountsNoRefusal) {
  Clock clock;
  MinuteCounterOptions options;
  options.now = clock.Fn();
  MinuteCounter counter(nullptr, options);
  EXPECT_TRUE(Admitted(counter, "a", 2));
  EXPECT_TRUE(Admitted(counter, "a", 2));
  EXPECT_FALSE(Admitted(counter, "a", 2));
  EXPECT_FALSE(Admitted(counter, "a", 2));
  EXPECT_TRUE(Admitted(counter, "b", 2)) << "another key has its own count";
  EXPECT_FALSE(Admitted(counter, "c", 0)) << "a limit of 0 admits nothing";

  // A take given back is free again, once; refusals were not counted, so one take is admitted.
  const Take taken = RunSync(counter.TryTake("b", 2));
  ASSERT_TRUE(taken.admitted);
  EXPECT_FALSE(Admitted(counter, "b", 2));
  RunSync(counter.GiveBack("b", taken));
  EXPECT_TRUE(Admitted(counter, "b", 2));
  EXPECT_FALSE(Admitted(counter, "b", 2));

  clock.at += 50s;  // the next minute
  EXPECT_TRUE(Admitted(counter, "a", 2));
  // A give-back of the minute before changes nothing in this one.
  RunSync(counter.GiveBack("b", taken));
  EXPECT_TRUE(Admitted(counter, "a", 2));
  EXPECT_FALSE(Admitted(counter, "a", 2));
}

TEST(MinuteCounter, KeysBeyondItsBoundAreAdmittedUncounted) {
  // A flood of distinct keys must cost bounded memory and never refuse a newcomer.
  Clock clock;
  MinuteCounterOptions options;
  options.now = clock.Fn();
  options.maxLocalKeys = 2;
  MinuteCounter counter(nullptr, options);
  EXPECT_TRUE(Admitted(counter, "a", 1));
  EXPECT_TRUE(Admitted(counter, "b", 1));
  EXPECT_TRUE(Admitted(counter, "c", 1));
  EXPECT_TRUE(Admitted(counter, "c", 1));
  EXPECT_FALSE(Admitted(counter, "a", 1)) << "keys within the bound keep their count";
}

TEST(MinuteCounter, CountersOnOneRedisShareTheCountAndEachCountsAloneWhenItFails) {
  test_support::RedisServer redis;
  std::atomic<int> failures{0};
  const auto counter = [&] {
    redis::ClientOptions client;
    client.endpoint.host = "127.0.0.1";
    client.endpoint.port = redis.port();
    client.callTimeout = 2s;  // a busy test machine must not look like a slow Redis
    MinuteCounterOptions options;
    options.onSharedFailure = [&failures](const Error&) { ++failures; };
    return std::make_unique<MinuteCounter>(std::make_shared<redis::Client>(std::move(client)),
                                           std::move(options));
  };
  auto a = counter(), b = counter();
  EXPECT_TRUE(Admitted(*a, "site", 3));
  EXPECT_TRUE(Admitted(*b, "site", 3));
  EXPECT_TRUE(Admitted(*a, "site", 3));
  EXPECT_FALSE(Admitted(*b, "site", 3)) << "b alone has taken one of three";
  EXPECT_FALSE(Admitted(*a, "site", 3));
  EXPECT_EQ(failures, 0);

  // Without Redis each counts what it admitted itself: a took two of three, b one.
  redis.Stop();
  EXPECT_TRUE(Admitted(*a, "site", 3));
  EXPECT_FALSE(Admitted(*a, "site", 3));
  EXPECT_TRUE(Admitted(*b, "site", 3));
  EXPECT_TRUE(Admitted(*b, "site", 3));
  EXPECT_FALSE(Admitted(*b, "site", 3));
  EXPECT_GE(failures, 5);
}

// A take admitted while Redis was away was counted by this process alone: giving it back must not
// take one off the count that the fleet keeps in Redis once it is back.
TEST(MinuteCounter, ATakeRedisDidNotCountIsNotGivenBackToRedis) {
  test_support::RedisServer redis;
  Clock clock;
  std::atomic<int> failures{0};
  redis::ClientOptions client;
  client.endpoint.host = "127.0.0.1";
  client.endpoint.port = redis.port();
  client.callTimeout = 2s;
  MinuteCounterOptions options;
  options.now = clock.Fn();
  options.onSharedFailure = [&failures](const Error&) { ++failures; };
  MinuteCounter counter(std::make_shared<redis::Client>(std::move(client)), options);
  const std::string key = options.prefix + "site:" + std::to_string(MinuteWindowAt(clock.at).index);

  redis.Stop();
  const Take alone = RunSync(counter.TryTake("site", 5));
  ASSERT_TRUE(alone.admitted);
  ASSERT_GE(failures, 1);
  ASSERT_TRUE(redis.Start());
  // Another instance's take, in Redis.
  ASSERT_EQ(redis.Command({"INCR", key}), "1");
  // This counter reaches Redis again: a take of another key that fails no more.
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        const int before = failures;
        const Take probe = RunSync(counter.TryTake("probe", 1000));
        return probe.admitted && probe.shared && failures == before;
      },
      10s));

  RunSync(counter.GiveBack("site", alone));
  EXPECT_EQ(redis.Command({"GET", key}), "1") << "the other instance's take was given back";

  // A take Redis counted goes back to Redis.
  const Take counted = RunSync(counter.TryTake("site", 5));
  ASSERT_TRUE(counted.shared);
  EXPECT_EQ(redis.Command({"GET", key}), "2");
  RunSync(counter.GiveBack("site", counted));
  EXPECT_EQ(redis.Command({"GET", key}), "1");
}

}  // namespace
}  // namespace platform::ratelimit
