#include "platform/cache/group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <thread>

namespace platform::cache {
namespace {

namespace net = boost::asio;
using StringGroup = Group<std::string, int>;

// A loader that counts its runs, optionally waits before answering, fails for keys starting
// with "bad" and gives values not to be kept for keys starting with "passing".
struct CountingLoader {
  std::atomic<int> runs{0};
  std::chrono::milliseconds delay{0};

  StringGroup::Loader AsLoader() {
    return [this](int context, std::string key) { return Load(this, context, std::move(key)); };
  }

  static net::awaitable<std::expected<Sized<std::string>, Error>> Load(CountingLoader* self,
                                                                       int context,
                                                                       std::string key) {
    ++self->runs;
    if (self->delay.count() > 0) {
      net::steady_timer timer(co_await net::this_coro::executor, self->delay);
      co_await timer.async_wait(net::use_awaitable);
    }
    if (key.starts_with("bad")) co_return std::unexpected(Error("load of " + key + " failed"));
    auto value = std::make_shared<const std::string>(key + "#" + std::to_string(context));
    co_return Sized<std::string>{value, static_cast<std::int64_t>(value->size()),
                                 !key.starts_with("passing")};
  }
};

net::awaitable<void> GetInto(StringGroup* group, std::string key, int context,
                             StringGroup::Result* out) {
  auto get = group->Get(std::move(key), context);
  *out = co_await std::move(get);
}

// Runs one Get to completion.
StringGroup::Result GetNow(StringGroup& group, const std::string& key, int context = 0) {
  net::io_context io;
  StringGroup::Result result = std::unexpected(Error("not run"));
  net::co_spawn(io, GetInto(&group, key, context, &result), net::detached);
  io.run();
  return result;
}

TEST(Group, MissLoadsOnceThenHits) {
  CountingLoader loader;
  StringGroup group("icons", 1 << 20, loader.AsLoader());
  EXPECT_EQ(**GetNow(group, "k", 7), "k#7");
  EXPECT_EQ(**GetNow(group, "k", 8), "k#7");  // the stored value, not a new load
  EXPECT_EQ(loader.runs, 1);
  Stats s = group.CacheStats();
  EXPECT_EQ(s.gets, 2);
  EXPECT_EQ(s.hits, 1);
  EXPECT_EQ(s.items, 1);
  EXPECT_EQ(s.bytes, 1 + 3);  // key plus value
}

// Errors reach every caller and are never stored.
TEST(Group, ErrorsAreNotStored) {
  CountingLoader loader;
  StringGroup group("icons", 1 << 20, loader.AsLoader());
  auto first = GetNow(group, "bad-site");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "load of bad-site failed");
  EXPECT_FALSE(GetNow(group, "bad-site"));
  EXPECT_EQ(loader.runs, 2);
  EXPECT_EQ(group.CacheStats().items, 0);
}

// 100 concurrent misses on two threads share one load and its outcome; also with a bound of 0,
// which keeps nothing afterwards, and for a value its loader said not to keep.
TEST(Group, ConcurrentMissesShareOneLoad) {
  for (std::int64_t bound : {std::int64_t{1} << 20, std::int64_t{0}}) {
    for (std::string key : {"site", "bad-site", "passing-site"}) {
      SCOPED_TRACE(key + " bound " + std::to_string(bound));
      CountingLoader loader;
      loader.delay = std::chrono::milliseconds(50);
      StringGroup group("icons", bound, loader.AsLoader());
      net::io_context io(2);
      std::vector<StringGroup::Result> results(100, std::unexpected(Error("not run")));
      for (int i = 0; i < 100; ++i) {
        net::co_spawn(io, GetInto(&group, key, i, &results[i]), net::detached);
      }
      std::thread second([&] { io.run(); });
      io.run();
      second.join();
      EXPECT_EQ(loader.runs, 1);
      // Whichever caller came first loaded; every caller got that one value.
      for (const auto& r : results) {
        ASSERT_EQ(r.has_value(), key != "bad-site");
        if (r) {
          EXPECT_EQ(*r, *results[0]);  // the same stored object, not an equal copy
          EXPECT_TRUE((*r)->starts_with(key + "#"));
        }
      }
      EXPECT_EQ(group.CacheStats().items, bound > 0 && key == "site" ? 1 : 0);
    }
  }
}

TEST(Group, EvictsLeastRecentlyUsedOverTheBound) {
  CountingLoader loader;
  // Each entry: key "a".."c" (1) + value "x#0" (3) = 4 bytes; room for two.
  StringGroup group("icons", 8, loader.AsLoader());
  GetNow(group, "a");
  GetNow(group, "b");
  GetNow(group, "a");  // a becomes the most recent
  GetNow(group, "c");  // evicts b
  EXPECT_EQ(loader.runs, 3);
  Stats s = group.CacheStats();
  EXPECT_EQ(s.items, 2);
  EXPECT_EQ(s.bytes, 8);
  EXPECT_EQ(s.evictions, 1);
  GetNow(group, "a");
  GetNow(group, "c");
  EXPECT_EQ(loader.runs, 3);  // both still held
  GetNow(group, "b");
  EXPECT_EQ(loader.runs, 4);  // b had gone
}

TEST(Group, ValueLargerThanTheBoundIsNeverServedFromTheStore) {
  CountingLoader loader;
  StringGroup group("icons", 5, loader.AsLoader());
  EXPECT_EQ(**GetNow(group, "long-key"), "long-key#0");
  EXPECT_EQ(**GetNow(group, "long-key"), "long-key#0");
  EXPECT_EQ(loader.runs, 2);
  EXPECT_EQ(group.CacheStats().bytes, 0);
  EXPECT_EQ(group.CacheStats().evictions, 2);
}

}  // namespace
}  // namespace platform::cache
