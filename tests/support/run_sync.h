#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// Runs `aw` to its end on a fresh io_context run by `threads` threads (this one among them), as
// the service runs its loops, and returns its result; an exception from `aw` propagates.
template <typename T>
T RunOnThreads(boost::asio::awaitable<T> aw, int threads = 2) {
  boost::asio::io_context ctx;
  auto done = boost::asio::co_spawn(ctx, std::move(aw), boost::asio::use_future);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&ctx] { ctx.run(); });
  ctx.run();
  for (auto& t : pool) t.join();
  return done.get();
}

// RunOnThreads on this thread alone.
template <typename T>
T RunSync(boost::asio::awaitable<T> aw) {
  return RunOnThreads(std::move(aw), 1);
}

}  // namespace test_support
