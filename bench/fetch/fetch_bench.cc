// Measures the guarded client under load against a loopback fixture running in a child
// process (so neither its memory nor its threads are counted):
//   1. memory: peak resident size added by one fetch of a body just under the 10 MiB cap;
//   2. concurrency: N fetches at once of a path that answers after a delay, total wall time
//      and the most threads the process had meanwhile.
// Usage: fetch_bench [fetches=1000] [delay_ms=1000] [io_threads=2]

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/rlimit.h"
#include "support/fixture_server.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/fetch/transport.h"

namespace {

namespace asio = boost::asio;
using namespace tessaron;

constexpr std::size_t kBigBody = 10485759;  // the largest body the cap accepts

// Returns the number after "name:" in the process status, or -1 if no line has that name. The
// colon keeps a name from matching a longer one, and stol skips the padding and stops before a
// unit such as kB.
long statusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string key = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// On Linux, writing 5 here lowers the recorded peak (VmHWM) to the current resident size, so a
// later reading shows only growth since this call.
void resetPeakRSS() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// Runs the fixture in a child process; returns its port.
std::uint16_t startFixture(std::chrono::milliseconds delay, pid_t* child) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  *child = fork();
  if (*child == 0) {
    close(fds[0]);
    std::string big(kBigBody, 'x');
    test_support::Server server(
        [&big, delay](const test_support::Request& r) {
          test_support::Reply reply;
          if (r.target == "/big") {
            reply.body = big;
          } else {
            reply.body = "ok";
            reply.headerDelay = delay;
          }
          return reply;
        },
        "127.0.0.2");
    std::uint16_t port = server.port();
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();  // until the parent kills us
    _exit(0);
  }
  close(fds[1]);
  std::uint16_t port = 0;
  if (read(fds[0], &port, sizeof port) != sizeof port) port = 0;
  close(fds[0]);
  return port;
}

// The pointers and the URL are taken by value because the coroutine outlives the call that creates
// it. size may be null; it is written only on success and must stay valid until the coroutine
// ends.
asio::awaitable<bool> fetchOne(std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger,
                               std::string url, std::size_t* size) {
  auto get = Get(std::move(client), std::move(logger), std::move(url));
  auto r = co_await std::move(get);
  if (!r) {
    std::fprintf(stderr, "fetch failed: %s\n", r.error().message().c_str());
    co_return false;
  }
  // The limit is one byte above kBigBody, so the large body still fits.
  auto read = GetBodyBytes(std::move(*r), 10485760);
  auto body = co_await std::move(read);
  if (!body) {
    std::fprintf(stderr, "read failed: %s\n", body.error().message().c_str());
    co_return false;
  }
  if (size != nullptr) *size = body->size();
  co_return true;
}

// Atomic because the fetches may finish on different io threads. done also counts failures, since
// it is what stops the sampler.
struct Counter {
  std::atomic<int> ok{0}, done{0};
  std::atomic<long> maxThreads{0};
};

asio::awaitable<void> fetchCounted(std::shared_ptr<HTTPClient> client,
                                   std::shared_ptr<Logger> logger, std::string url, Counter* c) {
  auto one = fetchOne(std::move(client), std::move(logger), std::move(url), nullptr);
  if (co_await std::move(one)) ++c->ok;
  ++c->done;
}

// Samples every 20 ms until all fetches are done. Its last wait keeps the context running, so the
// measured wall time can exceed the fetches by about 20 ms.
asio::awaitable<void> sampleThreads(Counter* c, int total) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  while (c->done.load() < total) {
    long n = statusField("Threads");
    // A separate load and store is enough, as this coroutine is the only writer.
    if (n > c->maxThreads.load()) c->maxThreads = n;
    t.expires_after(std::chrono::milliseconds(20));
    co_await t.async_wait(asio::use_awaitable);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int fetches = argc > 1 ? std::atoi(argv[1]) : 1000;
  auto delay = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 1000);
  int ioThreads = argc > 3 ? std::atoi(argv[3]) : 2;

  auto limit = platform::net::RaiseOpenFileLimit();
  std::printf("open-file limit: %ld\n", limit ? *limit : -1L);
  pid_t child = 0;
  std::uint16_t port = startFixture(delay, &child);
  if (port == 0) {
    std::fprintf(stderr, "fixture did not start\n");
    return 1;
  }
  std::string origin = "http://127.0.0.2:" + std::to_string(port);

  auto transport = NewGuardedTransport(*AddressPolicy::Parse("127.0.0.2/32"));
  if (!transport) return 1;
  auto client = NewHTTPClient(
      std::make_shared<const httpTransport>(*transport, std::string(kDefaultUserAgent)),
      kClientTimeout, SystemResolver());
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto logger = NewDefaultLogger(devnull);

  // 1. Memory of one large body.
  {
    asio::io_context ctx;
    // Warm up: libcurl, TLS and allocator state that any first fetch creates.
    asio::co_spawn(ctx, fetchOne(client, logger, origin + "/slow", nullptr), asio::detached);
    ctx.run();
    ctx.restart();
    resetPeakRSS();
    long before = statusField("VmHWM");
    std::size_t size = 0;
    auto fut =
        asio::co_spawn(ctx, fetchOne(client, logger, origin + "/big", &size), asio::use_future);
    ctx.run();
    bool ok = fut.get();
    long after = statusField("VmHWM");
    std::printf("one body of %zu bytes (%s): peak RSS grew by %ld KiB (%.2f bodies)\n", size,
                ok ? "ok" : "FAILED", after - before,
                static_cast<double>(after - before) * 1024.0 / static_cast<double>(kBigBody));
  }

  // 2. Concurrency.
  {
    asio::io_context ctx;
    Counter counter;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < fetches; ++i) {
      asio::co_spawn(ctx,
                     fetchCounted(client, logger, origin + "/slow?" + std::to_string(i), &counter),
                     asio::detached);
    }
    asio::co_spawn(ctx, sampleThreads(&counter, fetches), asio::detached);
    std::vector<std::thread> threads;
    for (int i = 1; i < ioThreads; ++i) threads.emplace_back([&ctx] { ctx.run(); });
    ctx.run();
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%d concurrent fetches of a path answering after %lld ms: %d ok in %.3f s; "
        "at most %ld threads in the process (%d io, 1 fetch engine, the rest helpers)\n",
        fetches, static_cast<long long>(delay.count()), counter.ok.load(), secs,
        counter.maxThreads.load(), ioThreads);
  }

  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
