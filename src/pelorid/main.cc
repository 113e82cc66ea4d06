#include <malloc.h>
#include <unistd.h>

#include "pelorid/banner.h"
#include "pelorid/env.h"
#include "pelorid/start.h"

namespace {

// Every fetch allocates and frees tens of kilobytes on the fetch and discovery threads. With
// glibc's defaults their arenas give memory back after each burst and fault it in again for the
// next, which cost a fifth of the CPU of a discovery. Keep a margin instead.
void tuneAllocator() {
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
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
  pelorid::startServer(port.empty() ? "8080" : port, address.empty() ? "0.0.0.0" : address);
}
