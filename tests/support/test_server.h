#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/handler.h"
#include "platform/http/server.h"

namespace test_support {

// Serves `handler` with the real platform::http::Server on 127.0.0.1 at a free port, on
// background threads, from construction until destruction. A failure to listen is reported
// as a test failure (and port() is then 0).
//
//   TestServer server(MyHandler);
//   auto r = HttpGet(server.port(), "/up");
//
// Handlers run on the server's threads: keep test state they touch thread-safe, or report it
// back in the response. Destruction stops the threads and drops open connections.
class TestServer {
 public:
  explicit TestServer(platform::http::Handler handler, int threads = 2,
                      platform::http::Timeouts timeouts = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned short port() const { return port_; }
  // The server itself, e.g. to shut it down.
  platform::http::Server& server();
  // "http://127.0.0.1:PORT" followed by `path_and_query`.
  std::string Url(std::string_view path_and_query = "/") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
};

}  // namespace test_support
