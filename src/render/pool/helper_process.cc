#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "render/pool/helper_process_internal.h"
#include "render/protocol/wire.h"

namespace render::internal {
namespace {

constexpr int kJobSocket = 3;
// How long a new helper may take to start libvips, load fonts and lock itself down.
constexpr int kReadyTimeoutMs = 10000;

platform::Error SystemError(std::string_view what, int err) {
  return platform::Error("render: " + std::string(what) + ": " + std::strerror(err));
}

// Owns the file actions of one posix_spawn.
class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Reads exactly `n` bytes from `fd` within the deadline; false on timeout, error or end.
bool ReadWithin(int fd, char* out, std::size_t n, int timeout_ms) {
  std::size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t r = read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Waits for the helper's ready frame.
bool AwaitReady(int fd) {
  const std::string want = wire::EncodeReady();
  std::string got(want.size(), '\0');
  return ReadWithin(fd, got.data(), got.size(), kReadyTimeoutMs) && got == want;
}

}  // namespace

std::expected<StartedHelper, platform::Error> StartHelper(const std::filesystem::path& helper,
                                                          bool svg) {
  int pair[2];
  // Close-on-exec on both ends: only the dup2 below hands one end to the helper, so no other
  // helper (or any program the service starts) inherits a job socket.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return std::unexpected(SystemError("socketpair", errno));
  }
  const int ours = pair[0];
  const int theirs = pair[1];
  FileActions actions;
  int rc = actions.ok() ? 0 : ENOMEM;
  // The socket first, in case the service runs with standard input or output closed and the
  // pair took descriptor 0 or 1.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), theirs, kJobSocket);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), kJobSocket + 1);
  pid_t pid = -1;
  if (rc == 0) {
    const std::string path = helper.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--svg"), nullptr};
    if (!svg) argv[1] = nullptr;
    // No environment: the service's settings, secrets among them, stay out of a process that
    // handles hostile bytes.
    char* envp[] = {nullptr};
    rc = posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv, envp);
  }
  close(theirs);
  if (rc != 0) {
    close(ours);
    return std::unexpected(SystemError("cannot start " + helper.string(), rc));
  }
  if (!AwaitReady(ours)) {
    close(ours);
    EndHelper(pid);
    return std::unexpected(platform::Error("render: " + helper.string() + " did not start"));
  }
  return StartedHelper{pid, ours};
}

void EndHelper(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace render::internal
