#include "render/helper/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace render::helper {
namespace {

platform::Error SystemError(std::string_view what, int err) {
  return platform::Error("render: " + std::string(what) + ": " + std::strerror(err));
}

// Builds under AddressSanitizer or ThreadSanitizer keep neither the data limit (their shadow
// memory alone is larger) nor the rule on writes: their runtimes probe memory by writing to
// pipes of their own, and die when that fails.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The descriptor of the job socket, set up by the service before exec.
constexpr int kJobSocket = 3;

struct FilterOwner {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};

// Syscalls refused outright: making or using new sockets, running programs, starting processes,
// and changing the file system.
constexpr int kRefused[] = {
    SCMP_SYS(socket),
    SCMP_SYS(socketpair),
    SCMP_SYS(connect),
    SCMP_SYS(bind),
    SCMP_SYS(listen),
    SCMP_SYS(accept),
    SCMP_SYS(accept4),
    SCMP_SYS(execve),
    SCMP_SYS(execveat),
    SCMP_SYS(fork),
    SCMP_SYS(vfork),
    SCMP_SYS(ptrace),
    SCMP_SYS(process_vm_writev),
    SCMP_SYS(creat),
    SCMP_SYS(mkdir),
    SCMP_SYS(mkdirat),
    SCMP_SYS(unlink),
    SCMP_SYS(unlinkat),
    SCMP_SYS(rename),
    SCMP_SYS(renameat),
    SCMP_SYS(renameat2),
    SCMP_SYS(link),
    SCMP_SYS(linkat),
    SCMP_SYS(symlink),
    SCMP_SYS(symlinkat),
    SCMP_SYS(chmod),
    SCMP_SYS(fchmodat),
    SCMP_SYS(chown),
    SCMP_SYS(lchown),
    SCMP_SYS(fchownat),
    SCMP_SYS(truncate),
    SCMP_SYS(mknod),
    SCMP_SYS(mknodat),
};

// Syscalls that write through a descriptor, refused on any but 0 to 3 (0 and 1 are /dev/null).
constexpr int kWrites[] = {
    SCMP_SYS(write),    SCMP_SYS(writev), SCMP_SYS(pwrite64), SCMP_SYS(pwritev),
    SCMP_SYS(pwritev2), SCMP_SYS(sendto), SCMP_SYS(sendmsg),  SCMP_SYS(sendmmsg),
};

// Open flags that would let a file be written or created.
constexpr int kWriteFlags[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND};

}  // namespace

std::expected<void, platform::Error> LimitProcess() {
  // No parent-death signal: it follows the thread that started the helper, not the service, and
  // the pool starts helpers on threads that end (at start-up, and after idling when they
  // restart one), which would kill a healthy helper with them. A helper ends when the service
  // closes its job socket, or ends: the read of the next job sees the end of stream, and a job
  // in progress runs at most its CPU limit.
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0)
    return std::unexpected(SystemError("RLIMIT_CORE", errno));
  if (!kSanitized) {
    const rlimit data{kDataLimitBytes, kDataLimitBytes};
    if (setrlimit(RLIMIT_DATA, &data) != 0)
      return std::unexpected(SystemError("RLIMIT_DATA", errno));
  }
  return {};
}

std::expected<void, platform::Error> ArmCpuLimit() {
  rusage used{};
  if (getrusage(RUSAGE_SELF, &used) != 0) return std::unexpected(SystemError("getrusage", errno));
  // Whole seconds, rounded up, so the job gets at least kJobCpuSeconds and at most one more.
  const long seconds = used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1;
  const rlimit cpu{static_cast<rlim_t>(seconds + kJobCpuSeconds), RLIM_INFINITY};
  if (setrlimit(RLIMIT_CPU, &cpu) != 0) return std::unexpected(SystemError("RLIMIT_CPU", errno));
  return {};
}

std::expected<void, platform::Error> LockDown() {
  std::unique_ptr<void, FilterOwner> ctx(seccomp_init(SCMP_ACT_ALLOW));
  if (!ctx) return std::unexpected(platform::Error("render: seccomp_init failed"));
  auto fail = [](int rc) { return std::unexpected(SystemError("seccomp", -rc)); };
  for (int call : kRefused) {
    if (int rc = seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EPERM), call, 0); rc != 0)
      return fail(rc);
  }
  for (int call : kWrites) {
    if (kSanitized) break;
    if (int rc = seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EPERM), call, 1,
                                  SCMP_A0(SCMP_CMP_GT, kJobSocket));
        rc != 0) {
      return fail(rc);
    }
  }
  for (int flag : kWriteFlags) {
    const auto f = static_cast<scmp_datum_t>(flag);
    if (int rc = seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), 1,
                                  SCMP_A1(SCMP_CMP_MASKED_EQ, f, f));
        rc != 0) {
      return fail(rc);
    }
    if (int rc = seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1,
                                  SCMP_A2(SCMP_CMP_MASKED_EQ, f, f));
        rc != 0) {
      return fail(rc);
    }
  }
  // Threads may start (libvips has a worker), processes may not. clone3 and openat2 pass their
  // flags in memory a filter cannot read: refusing them as unknown makes the C library fall
  // back to clone and openat, whose flags it can.
  const auto thread = static_cast<scmp_datum_t>(CLONE_THREAD);
  if (int rc = seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, thread, 0));
      rc != 0) {
    return fail(rc);
  }
  for (int call : {SCMP_SYS(clone3), SCMP_SYS(openat2)}) {
    if (int rc = seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(ENOSYS), call, 0); rc != 0)
      return fail(rc);
  }
  if (int rc = seccomp_load(ctx.get()); rc != 0) return fail(rc);
  return {};
}

}  // namespace render::helper
