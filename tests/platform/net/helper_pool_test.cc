#include "platform/net/helper_pool.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <optional>
#include <thread>

namespace platform::net {
namespace {

struct Outcome {
  bool otherThread = false;
  bool resumedOnCaller = false;
  bool overlapped = false;
};

boost::asio::awaitable<Outcome> runJobs(std::shared_ptr<HelperPool> pool, std::thread::id caller) {
  Outcome out;
  auto job = pool->Run<std::thread::id>([] { return std::this_thread::get_id(); });
  auto tid = co_await std::move(job);
  out.otherThread = tid != caller;
  out.resumedOnCaller = std::this_thread::get_id() == caller;
  co_return out;
}

TEST(HelperPool, RunsOffTheCallerAndResumesOnIt) {
  auto pool = std::make_shared<HelperPool>(4, std::chrono::seconds(1));
  boost::asio::io_context ctx;
  auto fut = boost::asio::co_spawn(ctx, runJobs(pool, std::this_thread::get_id()),
                                   boost::asio::use_future);
  ctx.run();
  Outcome out = fut.get();
  EXPECT_TRUE(out.otherThread);
  EXPECT_TRUE(out.resumedOnCaller);
}

boost::asio::awaitable<bool> waitForPartner(std::shared_ptr<HelperPool> pool,
                                            std::shared_future<void> partner) {
  auto job = pool->Run<bool>([partner] {
    return partner.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  co_return co_await std::move(job);
}

boost::asio::awaitable<bool> releasePartner(std::shared_ptr<HelperPool> pool,
                                            std::shared_ptr<std::promise<void>> p) {
  auto job = pool->Run<bool>([p] {
    p->set_value();
    return true;
  });
  co_return co_await std::move(job);
}

// A blocked job must not hold up the next one: a pool that ran jobs one at a time would let
// the first wait out its timeout.
TEST(HelperPool, BlockedJobDoesNotDelayOthers) {
  auto pool = std::make_shared<HelperPool>(4, std::chrono::seconds(1));
  auto p = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = p->get_future().share();
  boost::asio::io_context ctx;
  auto first = boost::asio::co_spawn(ctx, waitForPartner(pool, released), boost::asio::use_future);
  auto second = boost::asio::co_spawn(ctx, releasePartner(pool, p), boost::asio::use_future);
  ctx.run();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_LE(pool->ThreadCount(), 4u);
}

boost::asio::awaitable<int> runOne(std::shared_ptr<HelperPool> pool, int value) {
  auto job = pool->Run<int>([value] { return value; });
  co_return co_await std::move(job);
}

// The server's way of running a handler: on a strand of an io_context that its owner may stop
// and destroy as soon as the handler has finished. The pool thread must be done with the
// caller's executor by the time the caller goes on; else it lets go of the strand after the
// context is gone, which AddressSanitizer reports. A race, so it runs many times.
TEST(HelperPool, CallersContextMayEndAsSoonAsTheJobReturns) {
  auto pool = std::make_shared<HelperPool>(4, std::chrono::seconds(1));
  for (int i = 0; i < 500; ++i) {
    std::optional<boost::asio::io_context> ctx(std::in_place);
    auto done = boost::asio::co_spawn(boost::asio::make_strand(*ctx), runOne(pool, i),
                                      boost::asio::use_future);
    ctx->run();
    ctx.reset();
    ASSERT_EQ(done.get(), i);
  }
}

}  // namespace
}  // namespace platform::net
