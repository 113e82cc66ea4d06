#include "pelorid/render_cache/render_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pelorid {
namespace {

// An icon of `n` bytes without a tag.
std::shared_ptr<const RenderedIcon> Body(std::size_t n, char c = 'x') {
  return std::make_shared<const RenderedIcon>(RenderedIcon{std::string(n, c), ""});
}

// The charge of an entry with a one-byte key and an `n`-byte body.
constexpr std::size_t Charge(std::size_t n) { return 1 + n + RenderCache::kEntryOverhead; }

TEST(RenderCache, KeepsWhatWasStored) {
  RenderCache cache(1 << 20);
  EXPECT_EQ(cache.Get("a"), nullptr);
  cache.Put("a", Body(10, 'a'));
  const auto got = cache.Get("a");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->body, std::string(10, 'a'));
  const auto stats = cache.stats();
  EXPECT_EQ(stats.hits, 1u);
  EXPECT_EQ(stats.misses, 1u);
  EXPECT_EQ(stats.entries, 1u);
  EXPECT_EQ(stats.bytes, Charge(10));
}

TEST(RenderCache, DropsTheLeastRecentlyUsedPastItsBound) {
  RenderCache cache(3 * Charge(100));
  cache.Put("a", Body(100));
  cache.Put("b", Body(100));
  cache.Put("c", Body(100));
  ASSERT_NE(cache.Get("a"), nullptr);  // "b" is now the least recently used
  cache.Put("d", Body(100));
  EXPECT_EQ(cache.Get("b"), nullptr);
  EXPECT_NE(cache.Get("a"), nullptr);
  EXPECT_NE(cache.Get("c"), nullptr);
  EXPECT_NE(cache.Get("d"), nullptr);
  EXPECT_LE(cache.stats().bytes, 3 * Charge(100));

  // A large body pushes out as many entries as it needs.
  cache.Put("e", Body(2 * 100 + RenderCache::kEntryOverhead));
  EXPECT_EQ(cache.stats().entries, 1u + 1u);
  EXPECT_NE(cache.Get("e"), nullptr);
}

TEST(RenderCache, ReplacesAndRefusesOversizedBodies) {
  RenderCache cache(Charge(100));
  cache.Put("a", Body(50, '1'));
  cache.Put("a", Body(60, '2'));
  EXPECT_EQ(cache.Get("a")->body, std::string(60, '2'));
  EXPECT_EQ(cache.stats().bytes, Charge(60));

  cache.Put("b", Body(101));
  EXPECT_EQ(cache.Get("b"), nullptr);
  EXPECT_NE(cache.Get("a"), nullptr) << "a body that cannot fit must not evict others";
}

TEST(RenderCache, ShrinkingTheBoundDropsTheLeastRecentlyUsed) {
  RenderCache cache(3 * Charge(100));
  cache.Put("a", Body(100));
  cache.Put("b", Body(100));
  cache.Put("c", Body(100));
  ASSERT_NE(cache.Get("a"), nullptr);
  cache.SetMaxBytes(Charge(100));
  EXPECT_EQ(cache.stats().entries, 1u);
  EXPECT_NE(cache.Get("a"), nullptr);
  cache.SetMaxBytes(0);
  EXPECT_EQ(cache.stats().bytes, 0u);
  cache.Put("d", Body(1));
  EXPECT_EQ(cache.Get("d"), nullptr) << "a bound of 0 keeps nothing";
}

TEST(RenderCache, StaysConsistentUnderConcurrentUse) {
  // Small enough that the threads evict each other's entries all the time.
  RenderCache cache(20 * Charge(40));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string key(1, static_cast<char>('a' + (i * 7 + t) % 26));
        if (auto body = cache.Get(key)) {
          ASSERT_EQ(body->body, std::string(40, key[0]));
        } else {
          cache.Put(key, Body(40, key[0]));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto stats = cache.stats();
  EXPECT_LE(stats.bytes, 20 * Charge(40));
  EXPECT_EQ(stats.bytes, stats.entries * Charge(40));
  EXPECT_EQ(stats.hits + stats.misses, 4u * 2000u);
}

}  // namespace
}  // namespace pelorid
