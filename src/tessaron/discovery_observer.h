#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "tessaron/options.h"

namespace tessaron {

// Told when each discovery of a Tessaron (one run of the pipeline for one site, not a cache hit)
// starts and when it ends, with the time it took; an abandoned discovery ends when it is
// dropped. Called from any thread; both must be safe for concurrent calls and quick.
struct DiscoveryObserver {
  std::function<void()> onStart;
  std::function<void(std::chrono::duration<double> took)> onFinish;
};

// Makes the Tessaron tell `observer` about its discoveries.
std::shared_ptr<const Option> WithDiscoveryObserver(DiscoveryObserver observer);

}  // namespace tessaron
