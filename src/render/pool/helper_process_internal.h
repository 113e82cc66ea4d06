#pragma once

// Starting and ending one render helper process. Both block (fork and exec, waitpid): the pool
// calls them on its blocking-call threads, never on an event loop.

#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "platform/error/error.h"

namespace render::internal {

// A started helper: its process and the service's end of its job socket (owned by the caller).
struct StartedHelper {
  pid_t pid = -1;
  int fd = -1;
};

// Starts `helper` with the other end of a new socket pair as descriptor 3, standard input and
// output on /dev/null, standard error shared with the service, every other descriptor closed,
// an empty environment, and "--svg" when `svg`, then waits (up to 10 s) for its ready frame.
// Fails when the socket pair cannot be made, the program cannot be run, or it does not get
// ready.
std::expected<StartedHelper, platform::Error> StartHelper(const std::filesystem::path& helper,
                                                          bool svg);

// Kills `pid` (SIGKILL) and waits for it, so it leaves no zombie. Does nothing for pid <= 0.
void EndHelper(pid_t pid);

}  // namespace render::internal
