#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/error/error.h"
#include "tessaron/model/discovery.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/site_url.h"

namespace platform::redis {
class Client;
}

namespace tessaron {

class Logger;

struct SharedCacheOptions {
  // Put before every key: the name of the service and the version of the stored form, so that
  // instances of another version never read these values, nor these instances theirs.
  std::string prefix = "pelorid:v2:";
  // How long a lock lasts unless its holder renews it. The holder renews it every third of this
  // while its discovery runs, so a lock lapses only when its holder died or lost Redis.
  std::chrono::milliseconds lockTimeout{20000};
  // The largest stored form (resultJSON) written to Redis. A larger result, such as the images
  // of a hostile site, is returned but not stored: its base64 text and the copies that writing it
  // takes would cost several times the images themselves, beyond what the budget of the bodies
  // counts, and Redis is no place for values that large.
  std::int64_t maxValueBytes = 8 << 20;
  // How long the others wait for the holder's result before running their own discovery. Longer
  // than the longest discovery: one page, its manifest and its icons, each bounded by the
  // client's 5 s time limit.
  std::chrono::milliseconds waitLimit{60000};
  // Waiting instances look for the result after this delay, doubled up to maxPollDelay.
  std::chrono::milliseconds minPollDelay{10};
  std::chrono::milliseconds maxPollDelay{200};
  // At most one log line per interval; the failures in between are counted in the next one.
  std::chrono::milliseconds reportInterval{10000};
  // Called for each failed Redis call and each stored value that does not decode. Any thread.
  std::function<void()> onFailure;
  // Called once the lock has been taken and before the value is looked for once more. Tests use
  // it to store a value in that moment, as another instance may.
  std::function<void()> lockTakenForTest;
};

// The second level of the result cache, shared by several instances through Redis. It holds
// the stored form of a site's discovery for one local day, under the prefix followed by
// "icons:" and the in-process cache key, until the end of that day. Concurrent misses across
// instances share one discovery: the instance that takes the lock key (prefix, "lock:", key)
// looks for the value once more (another may have stored it and released its lock since the
// first look), runs the discovery, keeps the lock alive while it runs, stores the result and
// then releases the lock; the others poll for the result, and take the lock themselves when it
// goes without a result (its holder failed, or died and the lock lapsed). Failed discoveries
// are never stored. A Redis that restarts meanwhile forgets the lock: a site may then be
// discovered twice, never lost.
//
// Redis is a help, never a dependency: when it is unreachable, slow, refuses a write or holds a
// value that does not decode, the discovery runs here, the failure is counted and logged at
// most once per interval. Safe for concurrent use.
class SharedCache {
 public:
  SharedCache(std::shared_ptr<platform::redis::Client> client, SharedCacheOptions options);

  // The icons of `site` for the in-process cache key `key` (which holds the local date of
  // `now`), from Redis or from `discover`, whose outcome is returned as it is. Failures of
  // Redis go to `log`. Resumes on the caller's executor.
  boost::asio::awaitable<FetchResult> Load(std::string key, SiteURL site,
                                           std::chrono::system_clock::time_point now,
                                           Discovery discover, std::shared_ptr<Logger> log) const;

 private:
  // Releases the lock `lockKey` if it is still held under `token`.
  boost::asio::awaitable<void> release(std::string lockKey, std::string token,
                                       std::shared_ptr<Logger> log) const;
  boost::asio::awaitable<FetchResult> discoverAndStore(std::string valueKey, std::string lockKey,
                                                       std::string token, SiteURL site,
                                                       std::chrono::system_clock::time_point now,
                                                       Discovery discover,
                                                       std::shared_ptr<Logger> log) const;
  // Counts a failure and logs it unless one was logged less than an interval ago.
  void report(const platform::Error& error, Logger& log) const;

  std::shared_ptr<platform::redis::Client> client_;
  SharedCacheOptions options_;
  std::string instance_;  // random, tells this process's locks from the others'
  mutable std::atomic<std::uint64_t> locks_{0};
  mutable std::mutex reportMu_;
  mutable std::optional<std::chrono::steady_clock::time_point> lastReport_;
  mutable std::uint64_t unreported_ = 0;
};

// Milliseconds from `now` to the next local midnight, at least 1.
std::int64_t millisecondsToLocalMidnight(std::chrono::system_clock::time_point now);

}  // namespace tessaron
