#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/cache/group.h"
#include "platform/cache/lru.h"
#include "render/protocol/job.h"

namespace render {

// A rendered answer as it is served: the image and its strong entity tag.
struct CachedRender {
  Rendered rendered;
  std::string etag;  // quoted, derived from the bytes alone
};

// Rendered answers by a key the caller makes (site, size, output, theme, formats), bounded in
// bytes: an entry counts its key, its bytes and its tag plus a fixed overhead; the least
// recently used entries go first, and an entry larger than the whole bound is not kept. A bound
// of 0 or less keeps nothing. Safe for concurrent use.
class RenderedCache {
 public:
  explicit RenderedCache(std::int64_t maxBytes);
  RenderedCache(const RenderedCache&) = delete;
  RenderedCache& operator=(const RenderedCache&) = delete;

  // The answer stored under `key`, now the most recently used, or null.
  std::shared_ptr<const CachedRender> Find(std::string_view key);

  // Tags `rendered`, stores it under `key` (replacing what was there) and returns it, whether
  // or not it fitted.
  std::shared_ptr<const CachedRender> Put(std::string key, Rendered rendered);

  // bytes, items, gets (Find calls), hits and evictions so far.
  platform::cache::Stats Stats() const;

 private:
  using Entry = std::shared_ptr<const CachedRender>;
  struct EntrySize {
    std::int64_t operator()(const std::string& key, const Entry& entry) const;
  };

  mutable std::mutex mu_;
  platform::cache::Lru<std::string, Entry, EntrySize, platform::cache::StringHash, std::equal_to<>>
      store_;                     // under mu_
  platform::cache::Stats stats_;  // under mu_, bytes and items read from store_
};

}  // namespace render
