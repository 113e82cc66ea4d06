#include "render/cache/rendered_cache.h"

#include "platform/http/entity_tag.h"

namespace render {
namespace {

// What an entry costs beyond its strings: the map node, the recency list node, the shared
// entry and its control block.
constexpr std::int64_t kEntryOverhead = 256;

}  // namespace

std::int64_t RenderedCache::EntrySize::operator()(const std::string& key,
                                                  const Entry& entry) const {
  return static_cast<std::int64_t>(key.size() + entry->rendered.bytes.size() +
                                   entry->rendered.contentType.size() + entry->etag.size()) +
         kEntryOverhead;
}

RenderedCache::RenderedCache(std::int64_t maxBytes) : store_(maxBytes) {}

std::shared_ptr<const CachedRender> RenderedCache::Find(std::string_view key) {
  std::lock_guard lock(mu_);
  ++stats_.gets;
  const Entry* found = store_.Find(key);
  if (found == nullptr) return nullptr;
  ++stats_.hits;
  return *found;
}

std::shared_ptr<const CachedRender> RenderedCache::Put(std::string key, Rendered rendered) {
  std::string etag = platform::http::EntityTagOf(rendered.bytes);
  auto entry =
      std::make_shared<const CachedRender>(CachedRender{std::move(rendered), std::move(etag)});
  std::lock_guard lock(mu_);
  const platform::cache::Stored stored = store_.Put(std::move(key), entry);
  stats_.evictions += stored.evicted;
  return entry;
}

platform::cache::Stats RenderedCache::Stats() const {
  std::lock_guard lock(mu_);
  platform::cache::Stats s = stats_;
  s.bytes = store_.bytes();
  s.items = store_.entries();
  return s;
}

}  // namespace render
