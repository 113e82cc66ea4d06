#include "pelorid/render_cache/render_cache.h"

#include <algorithm>
#include <limits>

namespace pelorid {
namespace {

// A bound past what int64_t holds is as good as none.
std::int64_t Budget(std::size_t max_bytes) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(max_bytes, kMax));
}

}  // namespace

std::int64_t RenderCache::Charge::operator()(
    const std::string& key, const std::shared_ptr<const RenderedIcon>& icon) const {
  return static_cast<std::int64_t>(key.size() + icon->body.size() + icon->etag.size() +
                                   kEntryOverhead);
}

RenderCache::RenderCache(std::size_t max_bytes) : store_(Budget(max_bytes)) {}

std::shared_ptr<const RenderedIcon> RenderCache::Get(std::string_view key) {
  std::lock_guard lock(mu_);
  const auto* icon = store_.Find(key);
  if (icon == nullptr) {
    ++misses_;
    return nullptr;
  }
  ++hits_;
  return *icon;
}

void RenderCache::SetMaxBytes(std::size_t max_bytes) {
  std::lock_guard lock(mu_);
  store_.SetBudget(Budget(max_bytes));
}

void RenderCache::Put(std::string_view key, std::shared_ptr<const RenderedIcon> icon) {
  if (!icon) return;
  std::lock_guard lock(mu_);
  store_.Put(std::string(key), std::move(icon));
}

RenderCache::Stats RenderCache::stats() const {
  std::lock_guard lock(mu_);
  return Stats{hits_, misses_, static_cast<std::size_t>(store_.entries()),
               static_cast<std::size_t>(store_.bytes())};
}

}  // namespace pelorid
