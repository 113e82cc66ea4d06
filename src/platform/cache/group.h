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
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// What a loader produces: the value and the number of bytes it counts for.
template <typename V>
struct Sized {
  std::shared_ptr<const V> value;
  std::int64_t size = 0;
};

// A named in-process cache bounded by bytes (each entry counts its key length plus its value's
// size), evicting the least recently used entry as soon as the total exceeds the bound. A miss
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
      : name_(std::move(name)), maxBytes_(maxBytes), loader_(std::move(loader)) {}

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
      if (auto it = index_.find(key); it != index_.end()) {
        ++stats_.hits;
        lru_.splice(lru_.begin(), lru_, it->second);
        co_return it->second->value;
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
    s.bytes = bytes_;
    s.items = static_cast<std::int64_t>(lru_.size());
    return s;
  }

 private:
  struct Entry {
    std::string key;
    Value value;
    std::int64_t size;  // key plus value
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
      if (loaded) Populate(key, *loaded);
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

  // Stores a loaded value, then evicts from the cold end while over the bound; a value larger
  // than the bound is dropped at once.
  void Populate(const std::string& key, const Sized<V>& loaded) {
    if (auto it = index_.find(key); it != index_.end()) return;  // stored meanwhile
    std::int64_t size = static_cast<std::int64_t>(key.size()) + loaded.size;
    lru_.push_front(Entry{key, loaded.value, size});
    index_.emplace(key, lru_.begin());
    bytes_ += size;
    while (bytes_ > maxBytes_ && !lru_.empty()) {
      Entry& oldest = lru_.back();
      bytes_ -= oldest.size;
      index_.erase(oldest.key);
      lru_.pop_back();
      ++stats_.evictions;
    }
  }

  const std::string name_;
  const std::int64_t maxBytes_;
  const Loader loader_;

  mutable std::mutex mu_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
  std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
  std::int64_t bytes_ = 0;
  Stats stats_;
};

}  // namespace platform::cache
