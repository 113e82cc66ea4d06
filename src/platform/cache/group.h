#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/cache/lru.h"
#include "platform/error/error.h"

namespace platform::cache {

// Counters of a group's store.
struct Stats {
  std::int64_t bytes = 0;      // keys plus values held
  std::int64_t items = 0;      // entries held
  std::int64_t gets = 0;       // lookups
  std::int64_t hits = 0;       // lookups answered from the store
  std::int64_t evictions = 0;  // entries dropped for space
};

// What a loader produces: the value and the number of bytes it counts for. A value that must not
// outlive its load (one made under a passing condition) has `keep` false: the callers of that
// load share it, and the store never holds it.
template <typename V>
struct Sized {
  std::shared_ptr<const V> value;
  std::int64_t size = 0;
  bool keep = true;
};

// A named in-process cache bounded by bytes (each entry counts its key length plus its value's
// size) and kept in an Lru, which drops the least recently used entries to stay within it. A miss
// runs the loader; concurrent misses for one key share that one load and its outcome, value or
// error. Errors are never stored. Waiting callers are suspended coroutines, resumed on their
// own executors. Safe for concurrent use.
template <typename V, typename Context>
class Group {
 public:
  using Value = std::shared_ptr<const V>;
  using Result = std::expected<Value, Error>;
  using Loader =
      std::function<boost::asio::awaitable<std::expected<Sized<V>, Error>>(Context, std::string)>;

  Group(std::string name, std::int64_t maxBytes, Loader loader)
      : name_(std::move(name)), loader_(std::move(loader)), store_(maxBytes) {}

  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  const std::string& name() const { return name_; }

  // The value of `key`: from the store, or from the one load of it in flight, or from a new
  // load with `context`.
  boost::asio::awaitable<Result> Get(std::string key, Context context) {
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
      std::lock_guard lock(mu_);
      ++stats_.gets;
      if (const Held* held = store_.Find(key)) {
        ++stats_.hits;
        co_return held->value;
      }
      if (auto it = flights_.find(key); it != flights_.end()) {
        flight = it->second;
      } else {
        flight = std::make_shared<Flight>();
        flights_.emplace(key, flight);
        leader = true;
      }
    }
    // Never suspend while holding the lock: the coroutine may resume on another thread.
    // g++ 12 may destroy argument temporaries of a co_await expression twice: make each
    // awaitable first, then await it.
    if (!leader) {
      auto waiting = Wait(std::move(flight));
      co_return co_await std::move(waiting);
    }
    auto loading = Load(std::move(key), std::move(context), std::move(flight));
    co_return co_await std::move(loading);
  }

  Stats CacheStats() const {
    std::lock_guard lock(mu_);
    Stats s = stats_;
    s.bytes = store_.bytes();
    s.items = store_.entries();
    return s;
  }

 private:
  struct Held {
    Value value;
    std::int64_t size;  // as the loader gave it
  };
  // An entry counts its key plus its value's size.
  struct HeldSize {
    std::int64_t operator()(const std::string& key, const Held& held) const {
      return static_cast<std::int64_t>(key.size()) + held.size;
    }
  };

  struct Waiter {
    boost::asio::any_completion_handler<void(Result)> handler;
    boost::asio::any_io_executor executor;  // keeps its context running until resumed
  };

  // One load in progress and the callers waiting for it.
  struct Flight {
    std::mutex mu;
    bool done = false;
    std::optional<Result> result;
    std::vector<Waiter> waiters;
  };

  boost::asio::awaitable<Result> Load(std::string key, Context context,
                                      std::shared_ptr<Flight> flight) {
    std::expected<Sized<V>, Error> loaded = std::unexpected(Error("cache: load failed"));
    try {
      auto load = loader_(std::move(context), key);
      loaded = co_await std::move(load);
    } catch (const std::exception& e) {
      loaded = std::unexpected(Error(std::string("cache: loader failed: ") + e.what()));
    }
    Result result = loaded ? Result(loaded->value) : Result(std::unexpected(loaded.error()));
    {
      std::lock_guard lock(mu_);
      if (loaded && loaded->keep) Populate(key, *loaded);
      flights_.erase(key);
    }
    std::vector<Waiter> waiters;
    {
      std::lock_guard lock(flight->mu);
      flight->done = true;
      flight->result = result;
      waiters.swap(flight->waiters);
    }
    for (auto& w : waiters) {
      boost::asio::post(w.executor,
                        [h = std::move(w.handler), result]() mutable { std::move(h)(result); });
    }
    co_return result;
  }

  // Suspends until `flight` completes. The initiation captures only raw pointers into this
  // frame: g++ 12 mishandles temporaries with destructors inside a co_await expression.
  static boost::asio::awaitable<Result> Wait(std::shared_ptr<Flight> flight) {
    boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
    Flight* f = flight.get();
    boost::asio::any_io_executor* ex = &executor;
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                   void(Result)>(
        [f, ex](auto handler) {
          std::unique_lock lock(f->mu);
          if (f->done) {
            Result r = *f->result;
            lock.unlock();
            boost::asio::post(*ex, [h = std::move(handler), r]() mutable { std::move(h)(r); });
            return;
          }
          f->waiters.push_back(
              Waiter{std::move(handler),
                     boost::asio::prefer(*ex, boost::asio::execution::outstanding_work.tracked)});
        },
        boost::asio::use_awaitable);
  }

  // Stores a loaded value; a value larger than the bound is dropped at once, and counts as
  // evicted.
  void Populate(const std::string& key, const Sized<V>& loaded) {
    const Stored stored = store_.Put(key, Held{loaded.value, loaded.size});
    stats_.evictions += stored.kept ? stored.evicted : 1;
  }

  const std::string name_;
  const Loader loader_;

  mutable std::mutex mu_;
  Lru<std::string, Held, HeldSize> store_;  // under mu_
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
  Stats stats_;
};

}  // namespace platform::cache
