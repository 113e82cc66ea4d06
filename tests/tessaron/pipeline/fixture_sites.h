#pragma once

// Whole fixture web sites for the pipeline tests: any number of host names served by one real
// HTTP server on 127.0.0.1, and a Tessaron whose client reaches exactly those names there (its
// host check resolves them to 127.0.0.1, libcurl dials them there, and the address policy
// allows 127.0.0.1 alone).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_server.h"
#include "tessaron/tessaron.h"

namespace tessaron::testing {

struct Reply {
  int status = 200;
  std::string contentType = "application/octet-stream";
  // "{PORT}" in the body is replaced by the server's port, so pages can link across hosts.
  std::string body;
  // Before the status line.
  std::chrono::milliseconds delay{0};
  // Answer only once this many requests of the whole site have arrived (503 "late" after
  // 4 seconds): every request that holds here was in flight at the same time.
  int waitForRequests = 0;
  // Sent as "Location" when not empty ("{PORT}" replaced as in the body).
  std::string location{};
};

struct Route {
  std::string host;  // without port
  std::string path;
  Reply reply;
};

class FixtureSites {
 public:
  // Serves `routes`; any other host or path gets 404 with a small HTML page.
  explicit FixtureSites(std::vector<Route> routes);
  ~FixtureSites();

  // "http://host:PORT" followed by `path`.
  std::string Url(const std::string& host, const std::string& path) const;
  // A Tessaron reaching every host of the routes, with `timeout` as the client's limit. The
  // fetch log goes nowhere.
  // `more` is applied after the fixture's own options.
  std::shared_ptr<const Tessaron> NewTessaron(
      std::chrono::milliseconds timeout = std::chrono::seconds(5), Options more = {}) const;

  // Requests received so far, and the most that were being answered at the same time.
  int Requests() const;
  int MaxInFlight() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<test_support::TestServer> server_;
};

// Runs `aw` to its end on a fresh io_context run by `threads` threads, as the service does.
template <typename T>
T RunOnThreads(boost::asio::awaitable<T> aw, int threads = 2) {
  boost::asio::io_context ctx;
  auto done = boost::asio::co_spawn(ctx, std::move(aw), boost::asio::use_future);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&ctx] { ctx.run(); });
  ctx.run();
  for (auto& t : pool) t.join();
  return done.get();
}

// Registers "ico" with the image registry (harmless when done before).
void RegisterFormats();

}  // namespace tessaron::testing
