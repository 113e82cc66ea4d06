#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/http/handler.h"

namespace boost::asio {
class io_context;
}

namespace platform::http {

// An HTTP/1.0 and 1.1 server: keep-alive, pipelining, HEAD, no time-outs. Each connection is a
// coroutine; an idle connection costs memory only. Responses are buffered and sent with
// "Content-Length"; a body without "Content-Type" gets a sniffed one.
class Server {
 public:
  Server(boost::asio::io_context& io, Handler handler);
  // Stops accepting; connections already open keep running on the io_context.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on "host:port" (as given, unchanged). Fails with the system's text.
  std::expected<void, platform::Error> Listen(std::string_view host, std::string_view port);
  // The port actually bound (useful with port "0").
  unsigned short port() const;
  // Starts accepting on the io_context; connections run until the peer leaves. Call once,
  // after a successful `Listen`.
  void Start();
  // Called once, on an io_context thread, when accepting fails for good (not for a shortage
  // of descriptors or memory, which is waited out). Set before `Start`. Without it the failure
  // is logged to standard error.
  void OnFailure(std::function<void(platform::Error)> on_failure);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listens on "host:port" and serves with `threads` threads (all cores when not positive) until
// the listener fails; returns the failure, or the failure to listen. Raises the process's soft
// limit of open files to its hard limit first, so that many idle connections fit.
platform::Error ListenAndServe(std::string_view host, std::string_view port, Handler handler,
                               int threads);

}  // namespace platform::http
