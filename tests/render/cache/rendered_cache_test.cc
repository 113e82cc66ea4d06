#include "render/cache/rendered_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/http/entity_tag.h"

namespace render {
namespace {

Rendered Image(std::size_t bytes, char fill = 'x') {
  return Rendered{std::string(bytes, fill), "image/png", 64, 64};
}

TEST(RenderedCache, StoresTaggedAnswersByKey) {
  RenderedCache cache(1 << 20);
  EXPECT_EQ(cache.Find("a"), nullptr);
  auto stored = cache.Put("a", Image(100, 'a'));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->etag, platform::http::EntityTagOf(std::string(100, 'a')));
  auto found = cache.Find("a");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->rendered, Image(100, 'a'));
  EXPECT_EQ(found->etag, stored->etag);
  // Replacing keeps one entry with the new answer and tag.
  cache.Put("a", Image(100, 'b'));
  EXPECT_EQ(cache.Find("a")->rendered.bytes, std::string(100, 'b'));
  EXPECT_NE(cache.Find("a")->etag, stored->etag);
  EXPECT_EQ(cache.Stats().items, 1);
  EXPECT_EQ(stored->rendered.bytes, std::string(100, 'a')) << "a held answer stays whole";
}

TEST(RenderedCache, BoundedInBytesDroppingTheLeastRecentlyUsed) {
  // Room for about three 1000-byte answers.
  RenderedCache cache(4000);
  cache.Put("a", Image(1000));
  cache.Put("b", Image(1000));
  cache.Put("c", Image(1000));
  ASSERT_NE(cache.Find("a"), nullptr);  // a is now more recent than b
  cache.Put("d", Image(1000));
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_NE(cache.Find("a"), nullptr);
  EXPECT_NE(cache.Find("d"), nullptr);
  const auto stats = cache.Stats();
  EXPECT_LE(stats.bytes, 4000);
  EXPECT_EQ(stats.evictions, 1);
  // Larger than the whole bound: handed back, not kept, nothing dropped for it.
  auto huge = cache.Put("huge", Image(5000));
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(cache.Find("huge"), nullptr);
  EXPECT_NE(cache.Find("d"), nullptr);

  RenderedCache off(0);
  off.Put("a", Image(1));
  EXPECT_EQ(off.Find("a"), nullptr);
}

TEST(RenderedCache, ConcurrentUseStaysWithinTheBound) {
  RenderedCache cache(64 * 1024);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string key = std::to_string((t * 7 + i) % 97);
        if (auto hit = cache.Find(key)) {
          EXPECT_EQ(hit->etag, platform::http::EntityTagOf(hit->rendered.bytes));
        } else {
          cache.Put(key, Image(500 + i % 700, static_cast<char>('a' + i % 26)));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto stats = cache.Stats();
  EXPECT_LE(stats.bytes, 64 * 1024);
  EXPECT_GT(stats.hits, 0);
  EXPECT_EQ(stats.gets, 8000);
}

}  // namespace
}  // namespace render
