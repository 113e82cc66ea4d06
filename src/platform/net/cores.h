#pragma once

namespace platform::net {

// The number of processors this process may run on: its CPU affinity mask, which a container's
// cpuset or `taskset` narrows, rather than every processor the machine has. At least 1. Sizing
// thread pools by it keeps a pinned process from running more busy threads than it has cores.
int UsableCores();

}  // namespace platform::net
