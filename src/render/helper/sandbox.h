#pragma once

// The limits of the render helper process.

#include <cstdint>
#include <expected>

#include "platform/error/error.h"

namespace render::helper {

// The address space a helper may allocate (RLIMIT_DATA). Builds under AddressSanitizer or
// ThreadSanitizer skip it: their shadow memory alone is larger.
inline constexpr std::uint64_t kDataLimitBytes = std::uint64_t{256} << 20;
// CPU seconds a job may use before the kernel stops the helper, should the service's own
// deadline not have done so first.
inline constexpr long kJobCpuSeconds = 1;

// No core files, and the data limit above. (The helper ends with the service through its job
// socket: a parent-death signal would follow the thread that started it, not the service.)
std::expected<void, platform::Error> LimitProcess();

// Gives the next job kJobCpuSeconds of CPU on top of what the process has used so far.
std::expected<void, platform::Error> ArmCpuLimit();

// Installs the seccomp filter: from here on no socket is made or connected, no program run, no
// process (only threads) started, no file opened for writing, created, renamed or removed, and
// nothing written to descriptors other than standard error and the job socket (3). Sanitizer
// builds leave that last rule out (their runtimes write to pipes of their own).
std::expected<void, platform::Error> LockDown();

}  // namespace render::helper
