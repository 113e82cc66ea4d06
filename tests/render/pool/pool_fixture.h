#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "render/pool/render_pool.h"

namespace test_support {

// Options for a pool of the helper this build made.
render::PoolOptions HelperOptions(std::size_t helpers, std::chrono::milliseconds deadline);

// A started pool; fails the calling test when it does not start.
std::unique_ptr<render::RenderPool> StartPool(const render::PoolOptions& options);

using Result = std::expected<render::Rendered, platform::Error>;

// One render, run to completion on a loop of this thread.
Result RenderOnce(render::RenderPool& pool, std::string source, render::Job job);

// Several renders at once on one loop of this thread: the results in the order of `jobs`, and
// the indexes of `jobs` in the order their renders finished.
struct Batch {
  std::vector<Result> results;
  std::vector<std::size_t> finished;
};
Batch RenderAtOnce(render::RenderPool& pool,
                   const std::vector<std::pair<std::string, render::Job>>& jobs);

// Resident memory of this process in bytes.
std::int64_t ResidentBytes();

}  // namespace test_support
