#pragma once

#include <chrono>
#include <cstdint>

namespace platform::ratelimit {

// A fixed window of one minute on the wall clock: every process whose clock is set counts in
// the same windows, so several instances can share one count per window.
struct MinuteWindow {
  std::int64_t index = 0;     // minutes since the epoch
  std::chrono::seconds left;  // until the next window starts, 1 to 60
};

// The window that `now` lies in.
MinuteWindow MinuteWindowAt(std::chrono::system_clock::time_point now);

}  // namespace platform::ratelimit
