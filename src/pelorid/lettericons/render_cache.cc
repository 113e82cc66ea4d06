#include "pelorid/lettericons/render_cache.h"

namespace pelorid {

std::shared_ptr<const RenderedIcon> RenderCache::Get(std::string_view key) {
  std::lock_guard lock(mu_);
  const auto found = index_.find(key);
  if (found == index_.end()) {
    ++misses_;
    return nullptr;
  }
  ++hits_;
  lru_.splice(lru_.begin(), lru_, found->second);
  return found->second->icon;
}

void RenderCache::SetMaxBytes(std::size_t max_bytes) {
  std::lock_guard lock(mu_);
  max_bytes_ = max_bytes;
  while (bytes_ > max_bytes_) EraseLocked(std::prev(lru_.end()));
}

void RenderCache::Put(std::string_view key, std::shared_ptr<const RenderedIcon> icon) {
  if (!icon) return;
  const std::size_t charge = key.size() + icon->body.size() + icon->etag.size() + kEntryOverhead;
  std::lock_guard lock(mu_);
  if (charge > max_bytes_) return;
  if (const auto found = index_.find(key); found != index_.end()) EraseLocked(found->second);
  while (bytes_ + charge > max_bytes_) EraseLocked(std::prev(lru_.end()));
  lru_.push_front(Entry{std::string(key), std::move(icon), charge});
  index_.emplace(lru_.front().key, lru_.begin());
  bytes_ += charge;
}

RenderCache::Stats RenderCache::stats() const {
  std::lock_guard lock(mu_);
  return Stats{hits_, misses_, index_.size(), bytes_};
}

void RenderCache::EraseLocked(List::iterator it) {
  bytes_ -= it->charge;
  index_.erase(it->key);
  lru_.erase(it);
}

}  // namespace pelorid
