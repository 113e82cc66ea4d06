#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/error/error.h"
#include "platform/ratelimit/window.h"

namespace platform::redis {
class Client;
}

namespace platform::ratelimit {

// What a take got.
struct Take {
  bool admitted = false;
  // Whether Redis counted it; a take decided by this process alone is not Redis's to give
  // back.
  bool shared = false;
  // The window it was counted in (GiveBack needs it) and the time left in it.
  MinuteWindow window;
};

struct MinuteCounterOptions {
  // Put before every key in Redis, so that the counts live apart from other keys there.
  std::string prefix = "pelorid:limit:";
  // Told of every Redis call that failed or got no answer; the take is then decided by this
  // process's own count. Any thread.
  std::function<void(const Error&)> onSharedFailure;
  // The most keys this process counts in one window. A key beyond it is admitted uncounted, so
  // that a flood of distinct keys costs bounded memory and never refuses a newcomer.
  std::size_t maxLocalKeys = 1 << 16;
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

// At most a given number of takes per key and minute window (MinuteWindowAt). With a Redis
// client the count is one for every process that shares that Redis: each take is an atomic
// script there (read, compare, increment with an expiry of two windows). When Redis fails, the
// process's own count decides, so a take never fails; this process counts every take it admits
// in either case. Refused takes are not counted. Safe for concurrent use.
class MinuteCounter {
 public:
  // `shared` may be null: the count is this process's alone.
  MinuteCounter(std::shared_ptr<redis::Client> shared, MinuteCounterOptions options);

  // Takes one for `key` unless `limit` were taken in the current window already. Resumes on
  // the caller's executor.
  boost::asio::awaitable<Take> TryTake(std::string key, std::int64_t limit) const;

  // Gives back one take of `key` that `take` admitted and that was not used after all: to
  // Redis too when Redis counted it.
  boost::asio::awaitable<void> GiveBack(std::string key, Take take) const;

 private:
  // This process's count, for the current window only.
  bool localTryTake(const std::string& key, std::int64_t limit, std::int64_t window) const;
  void localAdd(const std::string& key, std::int64_t window, std::int64_t n) const;

  std::shared_ptr<redis::Client> shared_;
  MinuteCounterOptions options_;
  mutable std::mutex mu_;
  mutable std::int64_t window_ = 0;
  mutable std::unordered_map<std::string, std::int64_t> counts_;
};

}  // namespace platform::ratelimit
