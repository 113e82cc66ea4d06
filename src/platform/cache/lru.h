#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace platform::cache {

// What a store into an Lru did.
struct Stored {
  bool kept = false;         // false for an entry larger than the whole budget
  std::int64_t evicted = 0;  // older entries dropped to make room
};

// A hash for string keys that also takes string_views, so lookups need no copy of the key.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A map of at most `budget` bytes that drops its least recently used entries to make room.
// `SizeOf(key, value)` gives the bytes an entry counts for (at least 0); the total never exceeds
// the budget: a budget of 0 keeps only entries of size 0, and a negative one nothing. Lookups by
// any type the hash and equality accept (a string_view for string keys, with transparent ones).
//
// Not synchronised: the owner serialises every call, typically under its own mutex alongside
// whatever counters it keeps.
template <typename Key, typename Value, typename SizeOf, typename Hash = std::hash<Key>,
          typename Equal = std::equal_to<Key>>
class Lru {
 public:
  explicit Lru(std::int64_t budget, SizeOf sizeOf = SizeOf())
      : budget_(budget), sizeOf_(std::move(sizeOf)) {}

  Lru(const Lru&) = delete;
  Lru& operator=(const Lru&) = delete;

  // The value stored under `key`, now the most recently used, or null. The pointer stays valid
  // until the entry is replaced or dropped.
  template <typename K>
  const Value* Find(const K& key) {
    auto it = slots_.find(key);
    if (it == slots_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.position);
    return &it->second.value;
  }

  // Stores `value` under `key` as the most recently used, replacing what was stored there, then
  // drops the least recently used entries until the total fits. An entry larger than the budget
  // is not kept and drops nothing, not even an older value under its key.
  Stored Put(Key key, Value value) {
    const std::int64_t size = sizeOf_(key, value);
    if (size > budget_) return Stored{false, 0};
    if (auto it = slots_.find(key); it != slots_.end()) Erase(it);
    const std::int64_t evicted = ShrinkTo(budget_ - size);
    auto [it, inserted] = slots_.try_emplace(std::move(key), std::move(value), size);
    order_.push_front(&it->first);
    it->second.position = order_.begin();
    bytes_ += size;
    return Stored{true, evicted};
  }

  // Changes the budget, dropping the least recently used entries past it; returns how many.
  std::int64_t SetBudget(std::int64_t budget) {
    budget_ = budget;
    return ShrinkTo(budget_);
  }

  std::int64_t budget() const { return budget_; }
  std::int64_t bytes() const { return bytes_; }
  std::int64_t entries() const { return static_cast<std::int64_t>(slots_.size()); }

 private:
  // Positions in the recency order point at the keys held by the map's nodes, which never move.
  using Order = std::list<const Key*>;

  struct Slot {
    Slot(Value v, std::int64_t s) : value(std::move(v)), size(s) {}
    Value value;
    std::int64_t size;
    typename Order::iterator position;
  };
  using Slots = std::unordered_map<Key, Slot, Hash, Equal>;

  void Erase(typename Slots::iterator it) {
    bytes_ -= it->second.size;
    order_.erase(it->second.position);
    slots_.erase(it);
  }

  std::int64_t ShrinkTo(std::int64_t limit) {
    std::int64_t dropped = 0;
    while (bytes_ > limit && !order_.empty()) {
      Erase(slots_.find(*order_.back()));
      ++dropped;
    }
    return dropped;
  }

  std::int64_t budget_;
  SizeOf sizeOf_;
  Slots slots_;
  Order order_;  // most recently used first
  std::int64_t bytes_ = 0;
};

}  // namespace platform::cache
