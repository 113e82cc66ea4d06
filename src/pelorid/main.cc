#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "pelorid/banner.h"
#include "pelorid/environment/env_rules.h"
#include "pelorid/start.h"

namespace {

// Every fetch allocates and frees tens of kilobytes on the fetch and discovery threads. With
// glibc's defaults their arenas give memory back after each burst and fault it in again for the
// next, which cost a fifth of the CPU of a discovery. Keep a margin instead.
void tuneAllocator() {
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

int exitStatus(pelorid::ServeEnd end) {
  switch (end) {
    case pelorid::ServeEnd::kStopped:
      return 0;
    case pelorid::ServeEnd::kBadSetting:
      return 2;
    case pelorid::ServeEnd::kFailed:
    case pelorid::ServeEnd::kStoppedCutting:
      return 1;
  }
  return 1;
}

}  // namespace

int main() {
  tuneAllocator();
  std::string banner = pelorid::bannerLine();
  if (::write(STDOUT_FILENO, banner.data(), banner.size()) < 0) {
    // Nothing useful to do when standard output is gone; serving goes on.
  }
  std::string port = pelorid::getenvPlain("PORT");
  std::string address = pelorid::getenvPlain("ADDRESS");
  pelorid::ServeEnd end =
      pelorid::startServer(port.empty() ? "8080" : port, address.empty() ? "0.0.0.0" : address);
  // The fetch engine and the discovery threads may still be at work for requests that were
  // cut; running static destructors under them would race. Every log line is already written.
  std::fflush(nullptr);
  std::_Exit(exitStatus(end));
}
