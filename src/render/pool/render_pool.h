#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "render/protocol/job.h"

namespace render {

// The queue was full: the render was refused at once (a caller may answer 503).
extern const platform::ErrorKind kRenderBusy;
// The helper died, was killed at the deadline, or answered nonsense; it is restarted, and the
// caller may try its next source.
extern const platform::ErrorKind kHelperFault;

struct PoolOptions {
  // The pelorid-render executable (DefaultHelperPath() at start-up).
  std::filesystem::path helper;
  // Helper processes, each rendering one job at a time.
  std::size_t helpers = 2;
  // Jobs that may wait for a free helper; more are refused with kRenderBusy.
  std::size_t maxQueued = 64;
  // Wall-clock time one render may take before its helper is killed.
  std::chrono::milliseconds deadline{1000};
  // Whether the helpers render SVG; without it their SVG loader stays blocked.
  bool svg = true;
};

// What the pool has done since it started.
struct PoolStats {
  std::int64_t rendered = 0;  // jobs answered with an image
  std::int64_t failed = 0;    // jobs answered with the helper's error (an undecodable source)
  std::int64_t faults = 0;    // jobs lost to a helper fault (kHelperFault)
  std::int64_t timeouts = 0;  // of those, helpers killed at the deadline
  std::int64_t refused = 0;   // jobs refused for a full queue (kRenderBusy)
  std::int64_t restarts = 0;  // helpers started after the first ones
};

// A pool of render helper processes. Every decode of untrusted bytes happens in a helper, so a
// hostile source costs at most one helper's memory limit and one deadline of CPU, never the
// service. The helpers' sockets are driven by one thread of the pool's own; blocking process
// calls (start, kill and wait) run on its blocking-call threads. Safe for concurrent use.
//
// Destroy it while the executors of callers still waiting on it run (those callers then get
// "render: stopped"); destruction kills the helpers and waits for them.
class RenderPool {
 public:
  // Starts `options.helpers` helpers (at least one). Fails when a helper cannot be started, or
  // for a pool of no helpers.
  static std::expected<std::unique_ptr<RenderPool>, platform::Error> Start(PoolOptions options);
  ~RenderPool();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  // Renders `source` (shared, not copied) as `job` says in a helper, and resumes the caller
  // on its own executor with the image or an error: the helper's own ("render: ..." for a
  // source it cannot decode), kRenderBusy, kHelperFault ("render: helper failed", or "render:
  // took too long" at the deadline), a job the protocol refuses (empty or oversized source,
  // size out of range), or "render: stopped".
  boost::asio::awaitable<std::expected<Rendered, platform::Error>> Render(
      std::shared_ptr<const std::string> source, Job job);

  PoolStats Stats() const;

  // The process ids of the helpers now running, for tests that kill one.
  std::vector<int> HelperPids() const;

  struct Core;

 private:
  explicit RenderPool(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace render
