#include "platform/ratelimit/window.h"

namespace platform::ratelimit {

MinuteWindow MinuteWindowAt(std::chrono::system_clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const std::int64_t s = duration_cast<seconds>(now.time_since_epoch()).count();
  // Floor division, so that a clock before the epoch still gets whole windows.
  std::int64_t index = s / 60;
  if (s % 60 < 0) --index;
  return MinuteWindow{index, seconds((index + 1) * 60 - s)};
}

}  // namespace platform::ratelimit
