#include "tessaron/cache/shared_cache.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "platform/redis/client.h"
#include "tessaron/cache/stored_result.h"
#include "tessaron/fetch/logger.h"

namespace tessaron {
namespace {

namespace net = boost::asio;
using platform::redis::Reply;
using CallResult = std::expected<Reply, platform::Error>;

// Deletes the lock only while it is still ours: after a lapse another instance may hold it.
constexpr const char* kReleaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) end "
    "return 0";

// Extends the lock only while it is still ours.
constexpr const char* kRenewScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('pexpire', KEYS[1], "
    "ARGV[2]) end return 0";

// A call that got no reply, or an error reply.
std::optional<platform::Error> callFailure(const char* command, const CallResult& r) {
  if (!r) return platform::Error(std::string(command) + " failed: " + r.error().message());
  if (r->isError()) return platform::Error(std::string(command) + " failed: " + r->str);
  return std::nullopt;
}

std::string randomInstanceName() {
  std::random_device random;
  char name[33];
  std::snprintf(name, sizeof name, "%08x%08x%08x%08x", random(), random(), random(), random());
  return name;
}

net::awaitable<void> sleepFor(std::chrono::milliseconds delay) {
  net::steady_timer timer(co_await net::this_coro::executor, delay);
  auto waiting = timer.async_wait(net::use_awaitable);
  co_await std::move(waiting);
}

net::awaitable<FetchResult> discoverHere(Discovery discover, SiteURL site) {
  auto running = discover(std::move(site));
  co_return co_await std::move(running);
}

// What a lock's holder shares with the coroutine that keeps the lock alive: the keeper's timer,
// on a strand of its own, and whether the discovery has ended.
struct LockKeeper {
  explicit LockKeeper(net::any_io_executor executor)
      : strand(net::make_strand(executor)), timer(strand) {}
  net::strand<net::any_io_executor> strand;
  net::steady_timer timer;
  bool done = false;  // on the strand
};

// Renews the lock every third of its lifetime until the discovery ends or the lock is no longer
// ours. A renewal that fails (Redis gone for a moment) is tried again at the next turn; the lock
// lapses by itself if Redis stays away.
net::awaitable<void> keepLock(std::shared_ptr<platform::redis::Client> client, std::string lockKey,
                              std::string token, std::chrono::milliseconds lockTimeout,
                              std::shared_ptr<LockKeeper> keeper) {
  const auto interval = std::max(lockTimeout / 3, std::chrono::milliseconds(1));
  for (;;) {
    keeper->timer.expires_after(interval);
    auto waiting = keeper->timer.async_wait(net::as_tuple(net::use_awaitable));
    auto [ec] = co_await std::move(waiting);
    if (ec || keeper->done) co_return;
    auto renewing = client->Command(
        {"EVAL", kRenewScript, "1", lockKey, token, std::to_string(lockTimeout.count())});
    CallResult renewed = co_await std::move(renewing);
    if (renewed && renewed->type == Reply::Type::kInteger && renewed->integer == 0) co_return;
  }
}

}  // namespace

std::int64_t millisecondsToLocalMidnight(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_mday += 1;  // mktime carries it into the next month or year
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const auto midnight = std::chrono::system_clock::from_time_t(std::mktime(&local));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(midnight - now).count();
  return std::max<std::int64_t>(left, 1);
}

SharedCache::SharedCache(std::shared_ptr<platform::redis::Client> client,
                         SharedCacheOptions options)
    : client_(std::move(client)), options_(std::move(options)), instance_(randomInstanceName()) {}

net::awaitable<FetchResult> SharedCache::Load(std::string key, SiteURL site,
                                              std::chrono::system_clock::time_point now,
                                              Discovery discover,
                                              std::shared_ptr<Logger> log) const {
  const std::string valueKey = options_.prefix + "icons:" + key;
  const std::string lockKey = options_.prefix + "lock:" + key;

  // Each awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto reading = client_->Command({"GET", valueKey});
  CallResult stored = co_await std::move(reading);
  if (auto failure = callFailure("GET", stored)) {
    report(*failure, *log);
    auto here = discoverHere(std::move(discover), std::move(site));
    co_return co_await std::move(here);
  }
  if (!stored->isNil()) {
    auto decoded = resultFromJSON(stored->str);
    if (decoded) co_return FoundIcons{std::move(decoded->Icons), std::move(decoded->Candidates)};
    // Discovered again below, and overwritten.
    report(platform::Error::Wrap("the value of " + valueKey + " does not decode", decoded.error()),
           *log);
  }

  const std::string token = instance_ + ":" + std::to_string(++locks_);
  const auto deadline = std::chrono::steady_clock::now() + options_.waitLimit;
  std::chrono::milliseconds delay = options_.minPollDelay;
  for (;;) {
    auto locking = client_->Command(
        {"SET", lockKey, token, "NX", "PX", std::to_string(options_.lockTimeout.count())});
    CallResult locked = co_await std::move(locking);
    if (auto failure = callFailure("SET", locked)) {
      report(*failure, *log);
      auto here = discoverHere(std::move(discover), std::move(site));
      co_return co_await std::move(here);
    }
    if (!locked->isNil()) {
      if (options_.lockTakenForTest) options_.lockTakenForTest();
      // The holder before us may have stored its result and released the lock between our
      // first look and our lock: look once more before discovering.
      auto rereading = client_->Command({"GET", valueKey});
      CallResult again = co_await std::move(rereading);
      if (auto failure = callFailure("GET", again)) {
        report(*failure, *log);
      } else if (again->type == Reply::Type::kString) {
        if (auto decoded = resultFromJSON(again->str)) {
          auto releasing = release(lockKey, token, log);
          co_await std::move(releasing);
          co_return FoundIcons{std::move(decoded->Icons), std::move(decoded->Candidates)};
        }
      }
      auto running = discoverAndStore(valueKey, lockKey, token, std::move(site), now,
                                      std::move(discover), std::move(log));
      co_return co_await std::move(running);
    }

    // Another instance runs this discovery: wait for its result, or for its lock to go.
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) {
        report(platform::Error("no result under " + valueKey + " within " +
                               std::to_string(options_.waitLimit.count()) + " ms"),
               *log);
        auto running = discoverAndStore(valueKey, lockKey, "", std::move(site), now,
                                        std::move(discover), std::move(log));
        co_return co_await std::move(running);
      }
      auto pause = sleepFor(delay);
      co_await std::move(pause);
      delay = std::min(delay * 2, options_.maxPollDelay);

      auto polling = client_->Command({"MGET", valueKey, lockKey});
      CallResult polled = co_await std::move(polling);
      if (auto failure = callFailure("MGET", polled)) {
        report(*failure, *log);
        auto here = discoverHere(std::move(discover), std::move(site));
        co_return co_await std::move(here);
      }
      if (polled->elements.size() != 2) {
        report(platform::Error("MGET answered with " + std::to_string(polled->elements.size()) +
                               " values"),
               *log);
        auto here = discoverHere(std::move(discover), std::move(site));
        co_return co_await std::move(here);
      }
      const Reply& value = polled->elements[0];
      if (value.type == Reply::Type::kString) {
        // A value that does not decode is the one reported above: its holder overwrites it.
        if (auto decoded = resultFromJSON(value.str)) {
          co_return FoundIcons{std::move(decoded->Icons), std::move(decoded->Candidates)};
        }
      }
      if (polled->elements[1].isNil()) break;  // released without a result, or lapsed
    }
  }
}

net::awaitable<FetchResult> SharedCache::discoverAndStore(std::string valueKey, std::string lockKey,
                                                          std::string token, SiteURL site,
                                                          std::chrono::system_clock::time_point now,
                                                          Discovery discover,
                                                          std::shared_ptr<Logger> log) const {
  std::shared_ptr<LockKeeper> keeper;
  if (!token.empty()) {
    keeper = std::make_shared<LockKeeper>(co_await net::this_coro::executor);
    net::co_spawn(keeper->strand, keepLock(client_, lockKey, token, options_.lockTimeout, keeper),
                  net::detached);
  }
  auto running = discover(std::move(site));
  FetchResult got = co_await std::move(running);
  if (got) {
    const result kept{got->icons, "", got->candidates};
    if (resultJSONSize(kept) <= options_.maxValueBytes) {
      // Moved into the command rather than copied from a list: the value may be megabytes.
      std::vector<std::string> set;
      set.reserve(5);
      set.emplace_back("SET");
      set.push_back(valueKey);
      set.push_back(resultJSON(kept));
      set.emplace_back("PX");
      set.push_back(std::to_string(millisecondsToLocalMidnight(now)));
      auto storing = client_->Command(std::move(set));
      CallResult stored = co_await std::move(storing);
      if (auto failure = callFailure("SET", stored)) report(*failure, *log);
    }
  }
  // The value is written before the lock goes, so a waiter that sees no lock sees the value.
  if (keeper) {
    net::post(keeper->strand, [keeper] {
      keeper->done = true;
      keeper->timer.cancel();
    });
    auto releasing = release(lockKey, token, log);
    co_await std::move(releasing);
  }
  co_return got;
}

net::awaitable<void> SharedCache::release(std::string lockKey, std::string token,
                                          std::shared_ptr<Logger> log) const {
  auto releasing = client_->Command({"EVAL", kReleaseScript, "1", lockKey, token});
  CallResult released = co_await std::move(releasing);
  // Unreleased, the lock lapses by itself.
  if (auto failure = callFailure("EVAL", released)) report(*failure, *log);
}

void SharedCache::report(const platform::Error& error, Logger& log) const {
  if (options_.onFailure) options_.onFailure();
  std::lock_guard lock(reportMu_);
  const auto now = std::chrono::steady_clock::now();
  if (lastReport_ && now - *lastReport_ < options_.reportInterval) {
    ++unreported_;
    return;
  }
  std::string message = "shared cache: " + error.message();
  if (unreported_ > 0) {
    message += " (and " + std::to_string(unreported_) + " more failures since the last report)";
  }
  lastReport_ = now;
  unreported_ = 0;
  log.LogError(platform::Error(message));
}

}  // namespace tessaron
