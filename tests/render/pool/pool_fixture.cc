#include "pool_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>

#include "support/run_sync.h"

namespace test_support {

render::PoolOptions HelperOptions(std::size_t helpers, std::chrono::milliseconds deadline) {
  return render::PoolOptions{.helper = PELORID_RENDER_HELPER,
                             .helpers = helpers,
                             .maxQueued = 64,
                             .deadline = deadline,
                             .svg = true};
}

std::unique_ptr<render::RenderPool> StartPool(const render::PoolOptions& options) {
  auto pool = render::RenderPool::Start(options);
  EXPECT_TRUE(pool.has_value()) << pool.error().message();
  return pool ? std::move(*pool) : nullptr;
}

Result RenderOnce(render::RenderPool& pool, std::string source, render::Job job) {
  return test_support::RunSync(
      pool.Render(std::make_shared<const std::string>(std::move(source)), job));
}

namespace {

boost::asio::awaitable<void> RenderInto(render::RenderPool* pool,
                                        std::shared_ptr<const std::string> source, render::Job job,
                                        Batch* batch, std::size_t index) {
  auto rendering = pool->Render(std::move(source), job);
  batch->results[index] = co_await std::move(rendering);
  batch->finished.push_back(index);
}

}  // namespace

Batch RenderAtOnce(render::RenderPool& pool,
                   const std::vector<std::pair<std::string, render::Job>>& jobs) {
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

}  // namespace test_support
