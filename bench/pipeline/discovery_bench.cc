// Measures whole discoveries against a loopback fixture site running in a child process (so
// its threads and memory are not counted): a home page that declares `links` icons, each icon
// (and each of the three default paths) answering after `icon_ms`.
//   1. page time: one fetch of the home page alone;
//   2. one discovery: page, all candidates, measuring and ordering; the goal is under
//      1.3 x (page time + icon_ms);
//   3. `parallel` discoveries at once on the same Tessaron, of `parallel` copies of the site (each
//      on its own port) and then all of one copy; the goal is under twice the time of one;
//   then, for comparison, as many plain icon fetches at once as step 3 makes;
//   4. with `hostile` > 0: one discovery of a page declaring that many icons, while the peak of
//      threads, open descriptors and resident memory is sampled and an ordinary discovery is
//      timed alongside it.
// Usage: discovery_bench [links=25] [icon_ms=300] [parallel=200] [io_threads=2] [hostile=0]

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_site.h"
#include "platform/net/rlimit.h"
#include "platform/url/url.h"
#include "support/fixture_server.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/fetch/transport.h"
#include "tessaron/pipeline/discovery.h"
#include "tessaron/tessaron.h"

namespace {

namespace asio = boost::asio;
using namespace tessaron;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `count` copies of the fixture site, each on its own port, in a child process; returns
// their ports.
std::vector<std::uint16_t> startSites(int count, int links, int hostileLinks,
                                      std::chrono::milliseconds iconDelay, pid_t* child) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  *child = fork();
  if (*child == 0) {
    close(fds[0]);
    const test_support::Handler handler = bench::BenchSiteHandler(links, hostileLinks, iconDelay);
    std::vector<std::unique_ptr<test_support::Server>> servers;
    for (int i = 0; i < count; ++i) {
      servers.push_back(std::make_unique<test_support::Server>(handler, "127.0.0.2"));
      std::uint16_t port = servers.back()->port();
      if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    }
    pause();  // until the parent kills us
    _exit(0);
  }
  close(fds[1]);
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < count; ++i) {
    std::uint16_t port = 0;
    if (read(fds[0], &port, sizeof port) != sizeof port) break;
    ports.push_back(port);
  }
  close(fds[0]);
  return ports;
}

asio::awaitable<bool> fetchPage(std::shared_ptr<const Tessaron> t, std::string url) {
  auto fetch = t->fetcher()->Fetch(*platform::url::Url::Parse(url), BodyRead::kAlways);
  auto r = co_await std::move(fetch);
  co_return r && r->Body->has_value();
}

struct Tally {
  std::atomic<int> done{0};
  std::atomic<int> icons{0};
  std::atomic<int> failed{0};
};

asio::awaitable<void> discoverCounted(std::shared_ptr<const Tessaron> t, std::string url,
                                      Tally* tally) {
  auto discovery = fetchIcons(t->fetcher(), std::move(url));
  FetchResult got = co_await std::move(discovery);
  if (!got) ++tally->failed;
  if (got) tally->icons += static_cast<int>(got->icons.size());
  ++tally->done;
}

// Waits `after`, then runs one discovery and stores its duration in `seconds`.
asio::awaitable<void> timedDiscovery(std::shared_ptr<const Tessaron> t, std::string url,
                                     std::chrono::milliseconds after, Tally* tally,
                                     double* seconds) {
  asio::steady_timer timer(co_await asio::this_coro::executor, after);
  co_await timer.async_wait(asio::use_awaitable);
  const auto start = Clock::now();
  auto discovery = discoverCounted(std::move(t), std::move(url), tally);
  co_await std::move(discovery);
  *seconds = secondsSince(start);
}

// Runs `count` discoveries at once on `threads` threads, taking the sites of `urls` in turn;
// returns the wall time.
double discoverAtOnce(const std::shared_ptr<const Tessaron>& t,
                      const std::vector<std::string>& urls, int count, int threads, Tally* tally) {
  asio::io_context ctx;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    asio::co_spawn(ctx, discoverCounted(t, urls[i % urls.size()], tally), asio::detached);
  }
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&ctx] { ctx.run(); });
  ctx.run();
  for (auto& th : pool) th.join();
  return secondsSince(start);
}

long statusField(const char* name) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  }
  std::fclose(f);
  return value;
}

long openDescriptors() {
  long n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

struct Peaks {
  std::atomic<bool> stop{false};
  long threads = 0, fds = 0;
};

void sample(Peaks* peaks) {
  while (!peaks->stop.load()) {
    peaks->threads = std::max(peaks->threads, statusField("Threads"));
    peaks->fds = std::max(peaks->fds, openDescriptors());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// CPU seconds (user and system) this process has used so far.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int links = argc > 1 ? std::atoi(argv[1]) : 25;
  const auto iconDelay = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 300);
  const int parallel = argc > 3 ? std::atoi(argv[3]) : 200;
  const int ioThreads = argc > 4 ? std::atoi(argv[4]) : 2;
  const int hostileLinks = argc > 5 ? std::atoi(argv[5]) : 0;

  auto limit = platform::net::RaiseOpenFileLimit();
  std::printf("open-file limit: %ld\n", limit ? *limit : -1L);
  pid_t child = 0;
  const auto ports = startSites(parallel, links, hostileLinks, iconDelay, &child);
  if (ports.size() != static_cast<std::size_t>(parallel)) {
    std::fprintf(stderr, "fixture did not start\n");
    return 1;
  }
  std::vector<std::string> sites;
  for (auto port : ports) sites.push_back("http://127.0.0.2:" + std::to_string(port) + "/");
  const std::string& site = sites.front();

  auto transport = NewGuardedTransport(*AddressPolicy::Parse("127.0.0.2/32"));
  if (!transport) return 1;
  auto client = NewHTTPClient(
      std::make_shared<const httpTransport>(*transport, std::string(kDefaultUserAgent)),
      kClientTimeout, SystemResolver());
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto t = New({WithHTTPClient(client), WithLoggerForTest(NewDefaultLogger(devnull))});

  // 1. The page alone (after one warm-up fetch).
  std::vector<double> pageTimes;
  for (int i = 0; i < 6; ++i) {
    asio::io_context ctx;
    const auto start = Clock::now();
    auto ok = asio::co_spawn(ctx, fetchPage(t, site), asio::use_future);
    ctx.run();
    if (!ok.get()) {
      std::fprintf(stderr, "page fetch failed\n");
      return 1;
    }
    if (i > 0) pageTimes.push_back(secondsSince(start));
  }
  const double page = median(pageTimes);
  const double icon = std::chrono::duration<double>(iconDelay).count();

  // 2. One discovery at a time.
  std::vector<double> oneTimes;
  for (int i = 0; i < 5; ++i) {
    Tally tally;
    oneTimes.push_back(discoverAtOnce(t, {site}, 1, ioThreads, &tally));
    if (tally.failed.load() != 0 || tally.icons.load() != links + 3) {
      std::fprintf(stderr, "discovery gave %d icons (want %d), %d failures\n", tally.icons.load(),
                   links + 3, tally.failed.load());
    }
  }
  const double one = median(oneTimes);
  const double goalOne = 1.3 * (page + icon);
  std::printf(
      "page: %.1f ms; one discovery of %d links at %lld ms each: median %.1f ms, max %.1f "
      "ms; goal < %.1f ms: %s\n",
      page * 1e3, links, static_cast<long long>(iconDelay.count()), one * 1e3,
      *std::max_element(oneTimes.begin(), oneTimes.end()) * 1e3, goalOne * 1e3,
      one < goalOne ? "met" : "MISSED");

  // 3. Many discoveries at once: of as many sites (as a busy service sees them: one site's
  // concurrent requests share one discovery through the result cache), then all of one site.
  for (std::size_t distinct : {sites.size(), std::size_t{1}}) {
    Tally tally;
    const std::vector<std::string> these(sites.begin(), sites.begin() + distinct);
    const double cpuBefore = cpuSeconds();
    const double many = discoverAtOnce(t, these, parallel, ioThreads, &tally);
    std::printf(
        "%d discoveries of %zu site(s) at once: %.1f ms (%d done, %d icons, %d failed; %.0f µs "
        "CPU per discovery outside the sites); goal < %.1f ms: %s\n",
        parallel, distinct, many * 1e3, tally.done.load(), tally.icons.load(), tally.failed.load(),
        (cpuSeconds() - cpuBefore) / parallel * 1e6, 2 * one * 1e3,
        many < 2 * one ? "met" : "MISSED");
  }

  // The floor the fetch layer sets for step 3: as many plain icon fetches at once, without
  // pages, measuring or ordering.
  {
    asio::io_context ctx;
    const int n = parallel * (links + 3);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      asio::co_spawn(ctx, fetchPage(t, sites[i % sites.size()] + "i/" + std::to_string(i) + ".png"),
                     asio::detached);
    }
    std::vector<std::thread> pool;
    for (int i = 1; i < ioThreads; ++i) pool.emplace_back([&ctx] { ctx.run(); });
    ctx.run();
    for (auto& th : pool) th.join();
    std::printf("for comparison, %d plain icon fetches at once: %.1f ms\n", n,
                secondsSince(start) * 1e3);
  }

  // 4. A page that declares thousands of icons, with an ordinary discovery alongside.
  if (hostileLinks > 0) {
    Peaks peaks;
    std::thread sampler(sample, &peaks);
    const long rssBefore = statusField("VmRSS");
    // Both on the same I/O threads, as in the service.
    asio::io_context ctx;
    Tally big, ordinary;
    double hostileTime = 0, alongside = 0;
    asio::co_spawn(
        ctx, timedDiscovery(t, site + "hostile", std::chrono::milliseconds(0), &big, &hostileTime),
        asio::detached);
    asio::co_spawn(ctx,
                   timedDiscovery(t, site, std::chrono::milliseconds(500), &ordinary, &alongside),
                   asio::detached);
    std::vector<std::thread> pool;
    for (int i = 1; i < ioThreads; ++i) pool.emplace_back([&ctx] { ctx.run(); });
    ctx.run();
    for (auto& th : pool) th.join();
    peaks.stop = true;
    sampler.join();
    std::printf(
        "page of %d icons: %.1f s, %d icons; meanwhile an ordinary discovery took %.1f ms; "
        "peaks: %ld threads, %ld descriptors, VmHWM %ld KiB (VmRSS before %ld KiB)\n",
        hostileLinks, hostileTime, big.icons.load(), alongside * 1e3, peaks.threads, peaks.fds,
        statusField("VmHWM"), rssBefore);
  }

  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
