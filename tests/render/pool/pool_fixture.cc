#include "pool_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>

#include "run_sync.h"

namespace render::testing {

PoolOptions HelperOptions(std::size_t helpers, std::chrono::milliseconds deadline) {
  return PoolOptions{.helper = PELORID_RENDER_HELPER,
                     .helpers = helpers,
                     .maxQueued = 64,
                     .deadline = deadline,
                     .svg = true};
}

std::unique_ptr<RenderPool> StartPool(const PoolOptions& options) {
  auto pool = RenderPool::Start(options);
  EXPECT_TRUE(pool.has_value()) << pool.error().message();
  return pool ? std::move(*pool) : nullptr;
}

Result RenderOnce(RenderPool& pool, std::string source, Job job) {
  return test_support::RunSync(
      pool.Render(std::make_shared<const std::string>(std::move(source)), job));
}

namespace {

boost::asio::awaitable<void> RenderInto(RenderPool* pool, std::shared_ptr<const std::string> source,
                                        Job job, Batch* batch, std::size_t index) {
  auto rendering = pool->Render(std::move(source), job);
  batch->results[index] = co_await std::move(rendering);
  batch->finished.push_back(index);
}

}  // namespace

Batch RenderAtOnce(RenderPool& pool, const std::vector<std::pair<std::string, Job>>& jobs) {
  Batch batch;
  batch.results.assign(jobs.size(), std::unexpected(platform::Error("not run")));
  boost::asio::io_context ctx;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    boost::asio::co_spawn(ctx,
                          RenderInto(&pool, std::make_shared<const std::string>(jobs[i].first),
                                     jobs[i].second, &batch, i),
                          boost::asio::detached);
  }
  ctx.run();
  return batch;
}

std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace render::testing
