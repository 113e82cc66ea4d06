#include "platform/ratelimit/minute_counter.h"

#include <utility>
#include <vector>

#include "platform/redis/client.h"

namespace platform::ratelimit {
namespace {

// Counts one unless the limit is reached; 1 when counted, 0 when refused. The key lives two
// windows, so a clock a little behind still finds its window's count.
constexpr const char* kTakeScript =
    "local n = tonumber(redis.call('get', KEYS[1]) or '0') "
    "if n >= tonumber(ARGV[1]) then return 0 end "
    "redis.call('incr', KEYS[1]) "
    "if n == 0 then redis.call('pexpire', KEYS[1], ARGV[2]) end "
    "return 1";

constexpr const char* kGiveBackScript =
    "local n = tonumber(redis.call('get', KEYS[1]) or '0') "
    "if n > 0 then redis.call('decr', KEYS[1]) end "
    "return 0";

constexpr std::int64_t kKeyLifetimeMs = 2 * 60 * 1000;

}  // namespace

MinuteCounter::MinuteCounter(std::shared_ptr<redis::Client> shared, MinuteCounterOptions options)
    : shared_(std::move(shared)), options_(std::move(options)) {}

boost::asio::awaitable<Take> MinuteCounter::TryTake(std::string key, std::int64_t limit) const {
  const MinuteWindow window = MinuteWindowAt(options_.now());
  if (shared_) {
    // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
    // co_await expression twice.
    auto call = shared_->Command({"EVAL", kTakeScript, "1",
                                  options_.prefix + key + ":" + std::to_string(window.index),
                                  std::to_string(limit), std::to_string(kKeyLifetimeMs)});
    auto reply = co_await std::move(call);
    if (reply && reply->type == redis::Reply::Type::kInteger) {
      const bool admitted = reply->integer == 1;
      if (admitted) localAdd(key, window.index, 1);
      co_return Take{admitted, admitted, window};
    }
    if (options_.onSharedFailure) {
      options_.onSharedFailure(reply ? Error("limit script failed: " + reply->str)
                                     : Error("limit script failed: " + reply.error().message()));
    }
  }
  co_return Take{localTryTake(key, limit, window.index), false, window};
}

boost::asio::awaitable<void> MinuteCounter::GiveBack(std::string key, Take take) const {
  if (!take.admitted) co_return;
  localAdd(key, take.window.index, -1);
  // Decremented there, a take that Redis never counted would free one of another instance's.
  if (!shared_ || !take.shared) co_return;
  auto call = shared_->Command({"EVAL", kGiveBackScript, "1",
                                options_.prefix + key + ":" + std::to_string(take.window.index)});
  auto reply = co_await std::move(call);
  // Not given back, the take lapses with its window.
  if (!reply && options_.onSharedFailure) {
    options_.onSharedFailure(Error("limit script failed: " + reply.error().message()));
  }
}

bool MinuteCounter::localTryTake(const std::string& key, std::int64_t limit,
                                 std::int64_t window) const {
  std::lock_guard lock(mu_);
  if (window != window_) {
    counts_.clear();
    window_ = window;
  }
  auto it = counts_.find(key);
  if (it == counts_.end()) {
    if (counts_.size() >= options_.maxLocalKeys) return true;
    if (limit <= 0) return false;
    counts_.emplace(key, 1);
    return true;
  }
  if (it->second >= limit) return false;
  ++it->second;
  return true;
}

void MinuteCounter::localAdd(const std::string& key, std::int64_t window, std::int64_t n) const {
  std::lock_guard lock(mu_);
  if (window != window_) {
    // A give-back for a window that has passed has nothing left to give back to.
    if (window < window_) return;
    counts_.clear();
    window_ = window;
  }
  auto it = counts_.find(key);
  if (it == counts_.end()) {
    if (n > 0 && counts_.size() < options_.maxLocalKeys) counts_.emplace(key, n);
    return;
  }
  it->second += n;
  if (it->second <= 0) counts_.erase(it);
}

}  // namespace platform::ratelimit
