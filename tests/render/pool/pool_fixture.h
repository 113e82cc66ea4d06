#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "render/pool/render_pool.h"

namespace render::testing {

// Options for a pool of the helper this build made.
PoolOptions HelperOptions(std::size_t helpers, std::chrono::milliseconds deadline);

// A started pool; fails the calling test when it does not start.
std::unique_ptr<RenderPool> StartPool(const PoolOptions& options);

using Result = std::expected<Rendered, platform::Error>;

// One render, run to completion on a loop of this thread.
Result RenderOnce(RenderPool& pool, std::string source, Job job);

// Several renders at once on one loop of this thread: the results in the order of `jobs`, and
// the indexes of `jobs` in the order their renders finished.
struct Batch {
  std::vector<Result> results;
  std::vector<std::size_t> finished;
};
Batch RenderAtOnce(RenderPool& pool, const std::vector<std::pair<std::string, Job>>& jobs);

// Resident memory of this process in bytes.
std::int64_t ResidentBytes();

}  // namespace render::testing
