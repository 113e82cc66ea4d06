#include "platform/net/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform::net {

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // A mask larger than this set's fixed size: the machine's count is the best bound left.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace platform::net
