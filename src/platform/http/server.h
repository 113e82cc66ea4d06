#pragma once

#include <expected>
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
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on "host:port" (as given, unchanged). Fails with the system's text.
  std::expected<void, Error> Listen(std::string_view host, std::string_view port);
  // The port actually bound (useful with port "0").
  unsigned short port() const;
  // Starts accepting on the io_context; connections run until the peer leaves.
  void Start();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listens on `address` ("host:port") and serves with `threads` threads until the listener fails;
// returns the failure.
Error ListenAndServe(std::string_view host, std::string_view port, Handler handler, int threads);

}  // namespace platform::http
