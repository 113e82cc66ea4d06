#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace platform::net {

// Runs blocking calls (getaddrinfo) off the I/O threads. Threads are started on demand up to
// `maxThreads` and leave after `idle` without work, so an idle pool holds no thread. Jobs wait
// in a queue only while all threads are busy. Safe for concurrent use; create it with
// std::make_shared, since its threads keep it alive until they leave.
class HelperPool : public std::enable_shared_from_this<HelperPool> {
 public:
  HelperPool(std::size_t maxThreads, std::chrono::milliseconds idle)
      : maxThreads_(maxThreads), idle_(idle) {}

  // Runs `fn` on a pool thread and resumes the caller on its own executor with the result.
  // Not a coroutine itself, so `fn` lives in the initiation rather than in a coroutine frame.
  template <typename T>
  boost::asio::awaitable<T> Run(std::move_only_function<T()> fn) {
    static_assert(!std::is_void_v<T>);
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
        Initiate<T>{shared_from_this(), std::move(fn)}, boost::asio::use_awaitable);
  }

  // Threads currently alive, for tests and benchmarks.
  std::size_t ThreadCount() const;

 private:
  template <typename T>
  struct Initiate {
    std::shared_ptr<HelperPool> pool;
    std::move_only_function<T()> fn;

    template <typename Handler>
    void operator()(Handler handler) {
      using Work = decltype(boost::asio::make_work_guard(
          boost::asio::get_associated_executor(std::declval<Handler&>())));
      struct Job {
        std::move_only_function<T()> fn;
        Handler handler;
        Work work;
      };
      auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
      pool->Submit([job = std::make_unique<Job>(std::move(fn), std::move(handler),
                                                std::move(work))]() mutable {
        T result = job->fn();
        // The caller may go on, and its io_context end, as soon as its handler has run. The
        // executor copies this thread holds (for the post, and in what was moved from) may
        // refer to that context (a strand does), so this thread holds the gate until they are
        // gone, and the handler passes the gate before it resumes the caller.
        auto gate = std::make_shared<std::mutex>();
        std::lock_guard held(*gate);
        auto owned = std::move(job);
        auto ex = owned->work.get_executor();
        boost::asio::post(ex, [handler = std::move(owned->handler), result = std::move(result),
                               work = std::move(owned->work), gate]() mutable {
          { std::lock_guard passed(*gate); }
          std::move(handler)(std::move(result));
        });
      });
    }
  };

  void Submit(std::move_only_function<void()> job);
  void Work();

  const std::size_t maxThreads_;
  const std::chrono::milliseconds idle_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idleThreads_ = 0;
};

}  // namespace platform::net
