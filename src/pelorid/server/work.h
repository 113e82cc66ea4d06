#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "pelorid/server/server.h"

namespace pelorid {

namespace internal {

template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> runWork(Work work) {
  co_return work();
}

}  // namespace internal

// Runs `work` (a callable returning a value) on the server's work threads, or inline when the
// record has none, and resumes the caller on its own executor with the result. For a handler's
// CPU work (decoding and weighing pixels, drawing a letter icon), which would otherwise hold up
// the other connections of the caller's thread. What `work` refers to must outlive the call.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> onWorkThreads(const server& srv, Work work) {
  if (!srv.workExecutor) co_return work();
  // Made before it is awaited: g++ 12 may destroy argument temporaries of a co_await
  // expression twice.
  auto run = boost::asio::co_spawn(*srv.workExecutor, internal::runWork(std::move(work)),
                                   boost::asio::use_awaitable);
  co_return co_await std::move(run);
}

}  // namespace pelorid
