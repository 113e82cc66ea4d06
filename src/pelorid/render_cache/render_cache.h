#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/cache/lru.h"

namespace pelorid {

// One rendered icon and its entity tag.
struct RenderedIcon {
  std::string body;
  std::string etag;
};

// Rendered letter icons by their key, so that repeated requests for one icon skip rendering.
// Bounded by the bytes it holds (keys, bodies, tags and a fixed charge per entry): storing past the
// bound drops the least recently used entries first. Concurrent misses for one key may each
// render; the last store wins, and the bodies are equal anyway. Safe for concurrent use.
class RenderCache {
 public:
  // Charged per entry on top of its key and body, for the list and map nodes.
  static constexpr std::size_t kEntryOverhead = 96;

  struct Stats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::size_t entries = 0;
    std::size_t bytes = 0;
  };

  explicit RenderCache(std::size_t max_bytes);
  // Changes the bound, dropping entries past it; for start-up, before the first request.
  void SetMaxBytes(std::size_t max_bytes);
  RenderCache(const RenderCache&) = delete;
  RenderCache& operator=(const RenderCache&) = delete;

  // The icon stored under `key`, or null; a hit makes the entry the most recently used.
  std::shared_ptr<const RenderedIcon> Get(std::string_view key);
  // Stores `icon` under `key`, replacing an older one. An icon that alone exceeds the bound
  // is not stored.
  void Put(std::string_view key, std::shared_ptr<const RenderedIcon> icon);
  Stats stats() const;

 private:
  struct Charge {
    std::int64_t operator()(const std::string& key,
                            const std::shared_ptr<const RenderedIcon>& icon) const;
  };
  using Store = platform::cache::Lru<std::string, std::shared_ptr<const RenderedIcon>, Charge,
                                     platform::cache::StringHash, std::equal_to<>>;

  mutable std::mutex mu_;
  Store store_;  // under mu_
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

}  // namespace pelorid
