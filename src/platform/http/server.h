#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/handler.h"

namespace boost::asio {
class io_context;
}

namespace platform::http {

// Bounds on how long a client may take to send. A running handler and an answer that the
// client reads slowly are never cut by them.
struct Timeouts {
  // From the first byte of a request to the end of its head; for a connection's first request,
  // from the accept. A half-sent head past it gets 408 and the connection closes.
  std::chrono::milliseconds head = std::chrono::seconds(60);
  // From the end of the head to the end of the body; past it, 408 and the connection closes.
  std::chrono::milliseconds body = std::chrono::seconds(60);
  // From the end of an answer to the first byte of the next request on a keep-alive
  // connection; past it the connection closes without a word.
  std::chrono::milliseconds idle = std::chrono::seconds(75);
};

// An HTTP/1.0 and 1.1 server: keep-alive, pipelining, HEAD, the time-outs above, and a
// graceful shutdown. Each connection is a coroutine on a strand of its own (or on the one
// thread of its io_context, see `ServeOn`); an idle connection holds no thread, and until its
// first request no read buffer, only its descriptor (a kept-alive one keeps its small buffer
// for the next request). The server leaves the process's open-file limit as it finds it
// (raising it is the program's choice); when descriptors run out, accepting backs off and
// retries until some are closed. Responses are buffered and sent with "Content-Length"; a body
// without "Content-Type" gets a sniffed one.
class Server {
 public:
  Server(boost::asio::io_context& io, Handler handler, Timeouts timeouts = {});
  // Stops accepting; connections already open keep running on the io_context.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on "host:port" (as given, unchanged). Fails with the system's text.
  std::expected<void, platform::Error> Listen(std::string_view host, std::string_view port);
  // The port actually bound (useful with port "0").
  unsigned short port() const;
  // Starts accepting on the io_context; connections run until the peer leaves or a time-out
  // ends them. Call once, after a successful `Listen`.
  void Start();
  // Called once, on an io_context thread, when accepting fails for good (not for a shortage
  // of descriptors or memory, which is waited out). Set before `Start`. Without it the failure
  // is logged to standard error.
  void OnFailure(std::function<void(platform::Error)> on_failure);
  // Runs accepted connections on these io_contexts in turn instead of the server's own. Each
  // must be run by exactly one thread, until the server has drained. Call before `Start`.
  void ServeOn(std::vector<boost::asio::io_context*> contexts);

  // Requests in flight: head received, answer not yet sent in full. Safe from any thread.
  int InFlight() const;
  // Drains, without blocking the caller: closes the listener (new connections are refused),
  // closes connections that wait for a request, lets each request in flight (and a request
  // whose head is arriving) finish with "Connection: close" on its answer, then closes its
  // connection. Calls `done` on an io_context thread once no connection is left, or at `bound`
  // after closing those left, with the number of requests that were in flight then and were
  // cut. A handler still running at `bound` keeps running; the caller decides when to stop
  // the io_context. Call at most once, from any thread.
  void Shutdown(std::chrono::nanoseconds bound, std::function<void(int cut)> done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct ServeOptions {
  // Threads, each running an io_context of its own that serves a share of the connections;
  // one per usable core (`platform::net::UsableCores`) when not positive.
  int threads = 0;
  Timeouts timeouts;
  // How long requests in flight may take to finish after SIGTERM or SIGINT.
  std::chrono::nanoseconds shutdownTimeout = std::chrono::seconds(10);
  // Called on an io_context thread when the first stop signal arrives, before draining, with
  // the signal's number and the requests in flight.
  std::function<void(int signal, int inFlight)> onStop;
  // Called once on the calling thread as soon as the listener is bound and listening, before
  // any connection is accepted, with the port actually bound (the kernel's pick for port "0").
  std::function<void(unsigned short port)> onListening;
};

// How serving ended when a stop signal ended it.
struct Stopped {
  int signal = 0;
  // Requests still running at the shutdown bound, which were cut.
  int cut = 0;
};

// Listens on "host:port" and serves until the listener fails (returned as the error, like a
// failure to listen) or SIGTERM or SIGINT arrives. After the signal it drains as
// `Server::Shutdown` does, within `shutdownTimeout`; the handling of both signals is then
// back to the system's, so a second one ends the process at once. After a stop signal the
// server and its io_context are left for the process's end: work on other threads may still
// complete to them. Call from one thread at a time.
std::expected<Stopped, platform::Error> ListenAndServe(std::string_view host, std::string_view port,
                                                       Handler handler,
                                                       const ServeOptions& options);

}  // namespace platform::http
