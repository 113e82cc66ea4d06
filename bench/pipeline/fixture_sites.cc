// Serves copies of one fixture site, each on its own loopback port, for benchmarks of the whole
// service: a home page that declares `links` icons, each icon (and each default path)
// answering after `icon_ms`. Prints one port per line, then serves until killed.
// Usage: fixture_sites [count=200] [links=25] [icon_ms=300] [address=127.0.0.2]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_site.h"
#include "support/fixture_server.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int links = argc > 2 ? std::atoi(argv[2]) : 25;
  const auto iconDelay = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 300);
  const std::string address = argc > 4 ? argv[4] : "127.0.0.2";

  const test_support::Handler handler = bench::BenchSiteHandler(links, 0, iconDelay);
  std::vector<std::unique_ptr<test_support::Server>> servers;
  for (int i = 0; i < count; ++i) {
    servers.push_back(std::make_unique<test_support::Server>(handler, address));
    std::printf("%u\n", static_cast<unsigned>(servers.back()->port()));
  }
  std::fflush(stdout);
  pause();
  return 0;
}
