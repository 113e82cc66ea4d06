/*
 * Lifts the process's soft open-file limit to its hard limit, skipping the set call when they are
 * already equal; either system call failing gives an error with the errno text.
 */
#include "platform/net/rlimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::net {

std::expected<long, Error> RaiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
    return std::unexpected(Error(std::string("getrlimit: ") + std::strerror(errno)));
  }
  if (lim.rlim_cur != lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      return std::unexpected(Error(std::string("setrlimit: ") + std::strerror(errno)));
    }
  }
  return static_cast<long>(lim.rlim_cur);
}

}  // namespace platform::net
