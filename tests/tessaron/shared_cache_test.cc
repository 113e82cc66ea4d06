// The shared second level of the result cache against Debian's redis-server, with a fake
// discovery that counts its runs. Each SharedCache with its own client stands for one instance.
#include "tessaron/cache/shared_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "platform/redis/client.h"
#include "support/redis_server.h"
#include "tessaron/cache/stored_result.h"
#include "tessaron/fetch/logger.h"

namespace tessaron {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using test_support::RedisServer;

const std::string kKey = "2026-03-07-http://a.example";
const std::string kValueKey = "pelorid:v2:icons:" + kKey;
const std::string kLockKey = "pelorid:v2:lock:" + kKey;

struct FakeDiscovery {
  std::atomic<int> runs{0};
  std::chrono::milliseconds delay{0};
  std::optional<platform::Error> error;  // every run fails with it when set
};

Icon FakeIcon(const std::string& siteURL) {
  Icon icon;
  icon.URL = siteURL + "/favicon.png";
  icon.Width = icon.Height = 32;
  icon.Format = "png";
  icon.Bytes = 4;
  icon.Sha1sum = std::string(40, 'a');
  icon.ImageData = std::make_shared<const std::string>(std::string("\x89PN\0", 4));
  return icon;
}

net::awaitable<FetchResult> discover(std::shared_ptr<FakeDiscovery> d, std::string siteURL) {
  ++d->runs;
  if (d->delay.count() > 0) {
    net::steady_timer timer(co_await net::this_coro::executor, d->delay);
    auto waiting = timer.async_wait(net::use_awaitable);
    co_await std::move(waiting);
  }
  if (d->error) co_return std::unexpected(*d->error);
  co_return FoundIcons{{FakeIcon(siteURL)}};
}

struct RecordingLogger : Logger {
  std::mutex mu;
  std::vector<std::string> lines;
  void LogError(const platform::Error& err) override {
    std::lock_guard lock(mu);
    lines.push_back(err.message());
  }
  void LogResponse(const Request&, const Response*, std::chrono::nanoseconds,
                   const platform::Error*) override {}
};

// One instance: its own client and second level, counting what it reports.
struct Instance {
  explicit Instance(unsigned short port, SharedCacheOptions options = {}) {
    platform::redis::ClientOptions client;
    client.endpoint.host = "127.0.0.1";
    client.endpoint.port = port;
    client.callTimeout = 2s;  // a busy test machine must not look like a slow Redis
    options.onFailure = [this] { ++failures; };
    cache = std::make_unique<SharedCache>(
        std::make_shared<platform::redis::Client>(std::move(client)), std::move(options));
  }

  net::awaitable<FetchResult> Load(std::shared_ptr<FakeDiscovery> d) {
    return cache->Load(
        kKey, SiteURL::Read("http://a.example"), std::chrono::system_clock::now(),
        [d](SiteURL site) { return discover(d, std::string(site.String())); }, log);
  }

  std::atomic<int> failures{0};
  std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
  std::unique_ptr<SharedCache> cache;
};

// Runs the loads at once on one thread; their results in order, or fewer when they did not all
// end within 30 s.
std::vector<FetchResult> LoadAll(std::vector<Instance*> instances,
                                 std::shared_ptr<FakeDiscovery> d) {
  net::io_context io;
  std::vector<std::optional<FetchResult>> got(instances.size());
  for (size_t i = 0; i < instances.size(); ++i) {
    net::co_spawn(io, instances[i]->Load(d), [&got, i](std::exception_ptr e, FetchResult r) {
      if (!e) got[i] = std::move(r);
    });
  }
  io.run_for(30s);
  std::vector<FetchResult> out;
  for (auto& r : got) {
    if (r) out.push_back(std::move(*r));
  }
  return out;
}

FetchResult LoadOne(Instance& instance, std::shared_ptr<FakeDiscovery> d) {
  auto all = LoadAll({&instance}, d);
  EXPECT_EQ(all.size(), 1u) << "the load did not end";
  return all.empty() ? FetchResult{} : std::move(all.front());
}

void ExpectTheFakeIcon(const FetchResult& r) {
  ASSERT_TRUE(r);
  ASSERT_EQ(r->icons.size(), 1u);
  EXPECT_EQ(r->icons[0].URL, "http://a.example/favicon.png");
  EXPECT_EQ(r->icons[0].imageBytes(), std::string_view("\x89PN\0", 4));
}

TEST(SharedCache, AnotherInstanceTakesTheStoredDiscoveryUntilTheEndOfTheDay) {
  RedisServer server;
  Instance a(server.port()), b(server.port());
  auto d = std::make_shared<FakeDiscovery>();

  ExpectTheFakeIcon(LoadOne(a, d));
  EXPECT_EQ(d->runs, 1);
  const std::int64_t ttl = std::stoll(server.Command({"PTTL", kValueKey}));
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, millisecondsToLocalMidnight(std::chrono::system_clock::now()) + 1000);
  EXPECT_EQ(server.Command({"EXISTS", kLockKey}), "0") << "the lock is released";

  ExpectTheFakeIcon(LoadOne(b, d));
  EXPECT_EQ(d->runs, 1);
  EXPECT_EQ(a.failures + b.failures, 0);
}

TEST(SharedCache, FailedDiscoveriesAreNotStored) {
  RedisServer server;
  Instance a(server.port());
  auto d = std::make_shared<FakeDiscovery>();
  d->error = platform::Error("tessaron: could not parse html");
  for (int run : {1, 2}) {
    FetchResult r = LoadOne(a, d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "tessaron: could not parse html");
    EXPECT_EQ(d->runs, run);
  }
  EXPECT_EQ(server.Command({"EXISTS", kValueKey, kLockKey}), "0");
}

TEST(SharedCache, AResultLargerThanTheBoundIsReturnedButNotStored) {
  // Written, a hostile site's images would cost several times their size in base64 copies.
  RedisServer server;
  SharedCacheOptions options;
  options.maxValueBytes = 100;
  Instance a(server.port(), options);
  auto d = std::make_shared<FakeDiscovery>();
  ExpectTheFakeIcon(LoadOne(a, d));
  EXPECT_EQ(d->runs, 1);
  EXPECT_EQ(server.Command({"EXISTS", kValueKey, kLockKey}), "0") << "nothing stored, lock gone";
  EXPECT_EQ(a.failures, 0);
}

TEST(SharedCache, ConcurrentLoadsOfSeveralInstancesShareOneDiscovery) {
  RedisServer server;
  Instance a(server.port()), b(server.port()), c(server.port());
  auto d = std::make_shared<FakeDiscovery>();
  d->delay = 300ms;  // the others find the lock taken and wait
  auto results = LoadAll({&a, &b, &c}, d);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) ExpectTheFakeIcon(r);
  EXPECT_EQ(d->runs, 1);
  EXPECT_EQ(a.failures + b.failures + c.failures, 0);
}

TEST(SharedCache, TheLockOfAHolderThatDiedLapsesAndAWaiterDiscovers) {
  RedisServer server;
  SharedCacheOptions options;
  options.lockTimeout = 5s;
  Instance a(server.port(), options);
  // Taken by an instance that died before storing anything.
  ASSERT_EQ(server.Command({"SET", kLockKey, "dead-instance:1", "PX", "300"}), "OK");
  auto d = std::make_shared<FakeDiscovery>();
  const auto start = std::chrono::steady_clock::now();
  ExpectTheFakeIcon(LoadOne(a, d));
  // Not before the lock lapsed: until then the dead instance might still have stored a result.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(d->runs, 1);
  EXPECT_TRUE(server.Command({"GET", kValueKey}).starts_with(R"({"Icons":[{"url":)"));
  EXPECT_EQ(a.failures, 0);
}

TEST(SharedCache, TheLockHolderLooksOnceMoreAndTakesAValueStoredSinceItsFirstLook) {
  // Another instance stored its result and released its lock between this one's first look
  // and its lock: discovering now would be the second discovery of the site.
  RedisServer server;
  SharedCacheOptions options;
  options.lockTakenForTest = [&server] {
    server.Command({"SET", kValueKey, resultJSON(result{{FakeIcon("http://a.example")}, "", {}})});
  };
  Instance a(server.port(), options);
  auto d = std::make_shared<FakeDiscovery>();
  ExpectTheFakeIcon(LoadOne(a, d));
  EXPECT_EQ(d->runs, 0);
  EXPECT_EQ(server.Command({"EXISTS", kLockKey}), "0") << "the lock is released";
  EXPECT_EQ(a.failures, 0);
}

TEST(SharedCache, ADiscoveryLongerThanTheLockTimeoutKeepsItsLock) {
  // Without renewal the lock lapses after 300 ms and a waiter runs a second discovery.
  RedisServer server;
  SharedCacheOptions options;
  options.lockTimeout = 300ms;
  Instance a(server.port(), options), b(server.port(), options);
  auto d = std::make_shared<FakeDiscovery>();
  d->delay = 1500ms;
  auto results = LoadAll({&a, &b}, d);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) ExpectTheFakeIcon(r);
  EXPECT_EQ(d->runs, 1);
  EXPECT_EQ(server.Command({"EXISTS", kLockKey}), "0") << "the lock is released";
  EXPECT_EQ(a.failures + b.failures, 0);
}

TEST(SharedCache, RedisFullOrGoneMeansDiscoveringHereCountedAndLoggedOncePerInterval) {
  // A Redis that refuses writes once its memory is used up, then one that is gone.
  RedisServer server({"--maxmemory-policy", "noeviction"});
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(server.Command({"SET", "filler" + std::to_string(i), std::string(1 << 20, 'x')}),
              "OK");
  }
  ASSERT_EQ(server.Command({"CONFIG", "SET", "maxmemory", "1mb"}), "OK");
  struct {
    const char* situation;
    std::string logged;  // how the one line begins
  } phases[] = {
      {"full", "shared cache: SET failed: OOM command not allowed"},
      {"gone", "shared cache: GET failed: redis: "},
  };
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.situation);
    if (std::string_view(phase.situation) == "gone") server.Stop();
    Instance a(server.port());
    auto d = std::make_shared<FakeDiscovery>();
    for (int run = 1; run <= 3; ++run) {
      ExpectTheFakeIcon(LoadOne(a, d));
      EXPECT_EQ(d->runs, run);
    }
    EXPECT_GE(a.failures, 3);
    std::lock_guard lock(a.log->mu);
    ASSERT_EQ(a.log->lines.size(), 1u);
    EXPECT_TRUE(a.log->lines[0].starts_with(phase.logged)) << a.log->lines[0];
  }
}

}  // namespace
}  // namespace tessaron
