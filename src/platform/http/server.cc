#include "platform/http/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/connection_internal.h"
#include "platform/http/log_internal.h"
#include "platform/net/cores.h"
#include "platform/net/host_port.h"
#include "platform/text/ascii.h"

namespace platform::http {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kTuple = net::as_tuple(net::use_awaitable);
constexpr auto kFirstBackoff = 5ms;
constexpr auto kMaxBackoff = 1s;

struct Listener {
  Listener(net::io_context& io_context, Handler h, Timeouts t)
      : io(io_context),
        strand(net::make_strand(io_context)),
        acceptor(strand),
        handler(std::make_shared<const Handler>(std::move(h))),
        timeouts(t) {}

  net::io_context& io;
  // Where accepted connections run, in turn; only `io` unless `ServeOn` says otherwise.
  // Touched by the accept loop alone, like `next_context`.
  std::vector<net::io_context*> connection_contexts{&io};
  std::size_t next_context = 0;
  // Each of `connection_contexts` is run by one thread, which then orders a connection's
  // work by itself.
  bool single_threaded_contexts = false;
  // The accept loop's, and with it the acceptor's: closing it must not race with accepting.
  net::strand<net::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  std::shared_ptr<const Handler> handler;
  Timeouts timeouts;
  std::shared_ptr<internal::ConnectionSet> connections =
      std::make_shared<internal::ConnectionSet>();
  std::function<void(platform::Error)> on_failure;
  std::string address;
  unsigned short port = 0;
};

// The resolver would wrap a number past 65535 into some other port.
bool ValidNumericPortOrName(std::string_view port) {
  if (port.empty() || !std::all_of(port.begin(), port.end(), platform::text::IsAsciiDigit)) {
    return true;  // empty is "any port"; a service name is the resolver's to judge
  }
  std::uint32_t value = 0;
  for (char c : port) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

bool IsTemporaryAcceptError(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    // Out of descriptors or memory: others will close or free some.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    // A connection that failed between arrival and accept.
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EINTR:
    case EAGAIN:
    case EPERM:
      return true;
    default:
      return false;
  }
}

std::string FormatEndpoint(const tcp::endpoint& ep) {
  net::ip::address address = ep.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  std::string out = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  out.push_back(':');
  out += std::to_string(ep.port());
  return out;
}

void ConfigureConnection(tcp::socket& socket) {
  boost::system::error_code ec;
  // Answers go out in one write; waiting to coalesce them only adds latency.
  socket.set_option(tcp::no_delay(true), ec);
  // Answers are never cut by a time-out; keep-alive probes reclaim connections whose peer
  // vanished while one waited.
  socket.set_option(net::socket_base::keep_alive(true), ec);
  int seconds = 15;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

void LogException(std::string_view context, std::exception_ptr e) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  internal::LogServerError("http: " + std::string(context) + ": " + what);
}

// Completion of one connection's coroutine: the one place a handler's exception is caught.
struct ConnectionDone {
  std::string remote;
  void operator()(std::exception_ptr e) const {
    if (e) LogException("exception serving " + remote, e);
  }
};

void Fail(Listener& listener, Error error) {
  if (listener.on_failure) {
    listener.on_failure(std::move(error));
  } else {
    internal::LogServerError(error.message());
  }
}

net::awaitable<void> AcceptLoop(std::shared_ptr<Listener> listener) {
  auto executor = co_await net::this_coro::executor;
  net::steady_timer timer(executor);
  std::chrono::milliseconds backoff{0};
  for (;;) {
    // A connection's deadlines and a drain run in order with its own work: on a strand of its
    // own, unless its context has one thread only.
    net::io_context& context = *listener->connection_contexts[listener->next_context];
    listener->next_context = (listener->next_context + 1) % listener->connection_contexts.size();
    net::any_io_executor serving = context.get_executor();
    if (!listener->single_threaded_contexts) serving = net::make_strand(context);
    auto [ec, accepted] = co_await listener->acceptor.async_accept(serving, kTuple);
    if (ec) {
      if (!listener->acceptor.is_open()) co_return;  // closed on purpose
      if (IsTemporaryAcceptError(ec)) {
        backoff = backoff == 0ms ? std::chrono::milliseconds(kFirstBackoff)
                                 : std::min<std::chrono::milliseconds>(backoff * 2, kMaxBackoff);
        internal::LogServerError("http: Accept error: " + ec.message() + "; retrying in " +
                                 std::to_string(backoff.count()) + "ms");
        timer.expires_after(backoff);
        auto [wait_ec] = co_await timer.async_wait(kTuple);
        (void)wait_ec;
        continue;
      }
      Fail(*listener, Error("accept tcp " + listener->address + ": " + ec.message()));
      co_return;
    }
    backoff = 0ms;
    tcp::socket socket(std::move(accepted));
    ConfigureConnection(socket);
    boost::system::error_code peer_ec;
    tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    std::string remote = peer_ec ? std::string() : FormatEndpoint(peer);
    // Made before the call below: the order in which its arguments are evaluated is
    // unspecified, and the connection's copy of the address must not see a moved-from string.
    ConnectionDone done{remote};
    auto connection =
        internal::Connection::Open(std::move(socket), listener->connections, listener->timeouts);
    auto connection_executor = connection->socket().get_executor();
    net::co_spawn(
        connection_executor,
        internal::ServeConnection(std::move(connection), listener->handler, std::move(remote)),
        std::move(done));
  }
}

// Resolves "host:port" to the endpoint to listen on: the wildcard for an empty host (both
// address families where the system has IPv6), else the first IPv4 address, else the first.
std::expected<tcp::endpoint, std::string> ResolveListenEndpoint(net::io_context& io,
                                                                const std::string& host,
                                                                const std::string& port) {
  tcp::resolver resolver(io);
  boost::system::error_code ec;
  auto flags = host.empty() ? tcp::resolver::passive : tcp::resolver::flags();
  auto results = resolver.resolve(host, port, flags, ec);
  if (ec) return std::unexpected(ec.message());
  std::optional<tcp::endpoint> first;
  std::optional<tcp::endpoint> first_v4;
  std::optional<tcp::endpoint> first_v6;
  for (const auto& entry : results) {
    tcp::endpoint ep = entry.endpoint();
    if (!first) first = ep;
    if (ep.address().is_v4() && !first_v4) first_v4 = ep;
    if (ep.address().is_v6() && !first_v6) first_v6 = ep;
  }
  if (!first) return std::unexpected("no suitable address");
  if (host.empty() && first_v6) return *first_v6;
  return first_v4 ? *first_v4 : *first;
}

// One drain: whichever comes first, the last connection leaving or the bound, ends it.
struct Drain {
  Drain(net::io_context& io, std::function<void(int)> done_fn)
      : bound(io), done(std::move(done_fn)) {}

  void Finish(bool at_bound, internal::ConnectionSet& connections) {
    std::function<void(int)> finish;
    {
      std::lock_guard lock(mu);
      if (!done) return;
      finish = std::move(done);
      done = nullptr;
      if (!at_bound) bound.cancel();
    }
    // Outside the lock: cutting lets connections go, and the last one to leave calls back.
    finish(at_bound ? connections.Cut() : 0);
  }

  std::mutex mu;  // guards `bound` and `done`
  net::steady_timer bound;
  std::function<void(int)> done;  // empty once called
};

}  // namespace

struct Server::Impl {
  Impl(net::io_context& io_context, Handler handler, Timeouts timeouts)
      : io(io_context),
        listener(std::make_shared<Listener>(io_context, std::move(handler), timeouts)) {}

  net::io_context& io;
  std::shared_ptr<Listener> listener;
  bool started = false;
};

Server::Server(net::io_context& io, Handler handler, Timeouts timeouts)
    : impl_(std::make_unique<Impl>(io, std::move(handler), timeouts)) {}

namespace {

void CloseAcceptor(const std::shared_ptr<Listener>& listener) {
  net::post(listener->strand, [listener] {
    boost::system::error_code ec;
    listener->acceptor.close(ec);
  });
}

}  // namespace

Server::~Server() {
  if (impl_->started) CloseAcceptor(impl_->listener);
}

std::expected<void, platform::Error> Server::Listen(std::string_view host, std::string_view port) {
  Listener& l = *impl_->listener;
  l.address = std::string(host) + ":" + std::string(port);
  auto fail = [&](std::string_view what) {
    return std::unexpected(Error("listen tcp " + l.address + ": " + std::string(what)));
  };
  auto parts = platform::net::SplitHostPort(l.address);
  if (!parts) return fail(parts.error().message());
  const std::string listen_host(parts->host);
  const std::string listen_port(parts->port);
  if (!ValidNumericPortOrName(listen_port))
    return fail("address " + listen_port + ": invalid port");
  auto endpoint = ResolveListenEndpoint(impl_->io, listen_host, listen_port);
  if (!endpoint) return fail(endpoint.error());

  boost::system::error_code ec;
  l.acceptor.open(endpoint->protocol(), ec);
  if (ec) return fail("socket: " + ec.message());
  if (endpoint->address().is_v6() && endpoint->address().is_unspecified()) {
    // The wildcard serves IPv4 too, through mapped addresses.
    l.acceptor.set_option(net::ip::v6_only(false), ec);
  }
  l.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  l.acceptor.bind(*endpoint, ec);
  if (ec) {
    l.acceptor.close();
    return fail("bind: " + ec.message());
  }
  l.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    l.acceptor.close();
    return fail("listen: " + ec.message());
  }
  l.port = l.acceptor.local_endpoint(ec).port();
  return {};
}

unsigned short Server::port() const { return impl_->listener->port; }

void Server::OnFailure(std::function<void(platform::Error)> on_failure) {
  impl_->listener->on_failure = std::move(on_failure);
}

void Server::ServeOn(std::vector<net::io_context*> contexts) {
  if (impl_->started || contexts.empty()) return;
  impl_->listener->connection_contexts = std::move(contexts);
  impl_->listener->single_threaded_contexts = true;
}

void Server::Start() {
  if (impl_->started || !impl_->listener->acceptor.is_open()) return;
  impl_->started = true;
  auto listener = impl_->listener;
  net::co_spawn(listener->strand, AcceptLoop(listener), [listener](std::exception_ptr e) {
    if (!e) return;
    LogException("accept loop", e);
    Fail(*listener, Error("accept tcp " + listener->address + ": accept loop ended"));
  });
}

int Server::InFlight() const { return impl_->listener->connections->InFlight(); }

void Server::Shutdown(std::chrono::nanoseconds bound, std::function<void(int cut)> done) {
  auto listener = impl_->listener;
  CloseAcceptor(listener);
  auto drain = std::make_shared<Drain>(impl_->io, std::move(done));
  {
    std::lock_guard lock(drain->mu);
    drain->bound.expires_after(bound);
    drain->bound.async_wait([drain, listener](boost::system::error_code ec) {
      if (!ec) drain->Finish(/*at_bound=*/true, *listener->connections);
    });
  }
  // Holds the set weakly: the set keeps this callback until its last connection leaves.
  std::weak_ptr<internal::ConnectionSet> weak_set = listener->connections;
  listener->connections->Drain([drain, weak_set] {
    if (auto set = weak_set.lock()) drain->Finish(/*at_bound=*/false, *set);
  });
}

namespace {

// How serving ended, written by io_context threads and read after they are joined.
struct Outcome {
  std::mutex mu;
  std::optional<Error> failure;
  std::optional<Stopped> stopped;
};

}  // namespace

std::expected<Stopped, platform::Error> ListenAndServe(std::string_view host, std::string_view port,
                                                       Handler handler,
                                                       const ServeOptions& options) {
  int threads = options.threads;
  if (threads <= 0) threads = platform::net::UsableCores();
  // One event loop per thread, each connection on one of them: a request's steps then never
  // wait for another thread's locks or wake-ups. The first loop also accepts and drains.
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::io_context*> contexts;
  for (int i = 0; i < threads; ++i) {
    loops.push_back(std::make_unique<net::io_context>(1));
    contexts.push_back(loops.back().get());
  }
  net::io_context& io = *loops.front();
  auto server = std::make_unique<Server>(io, std::move(handler), options.timeouts);
  if (auto listening = server->Listen(host, port); !listening) {
    return std::unexpected(listening.error());
  }
  if (options.onListening) options.onListening(server->port());
  server->ServeOn(contexts);
  // The loops without a connection yet must keep running until the server stops.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keep_running;
  for (net::io_context* context : contexts) keep_running.push_back(net::make_work_guard(*context));
  auto stop_all = [contexts] {
    for (net::io_context* context : contexts) context->stop();
  };

  Outcome outcome;
  server->OnFailure([&outcome, stop_all](Error e) {
    std::lock_guard lock(outcome.mu);
    if (!outcome.failure && !outcome.stopped) outcome.failure = std::move(e);
    stop_all();
  });

  net::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](boost::system::error_code ec, int signal) {
    if (ec) return;
    // Back to the system's handling: a second signal ends the process at once.
    boost::system::error_code ignored;
    signals.remove(SIGTERM, ignored);
    signals.remove(SIGINT, ignored);
    if (options.onStop) options.onStop(signal, server->InFlight());
    server->Shutdown(options.shutdownTimeout, [&outcome, stop_all, signal](int cut) {
      std::lock_guard lock(outcome.mu);
      if (!outcome.failure && !outcome.stopped) outcome.stopped = Stopped{signal, cut};
      stop_all();
    });
  });
  server->Start();

  auto run = [](net::io_context* context) {
    for (;;) {
      try {
        context->run();
        return;
      } catch (...) {
        // A completion handler let an exception through; keep serving the others.
        LogException("io_context", std::current_exception());
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(contexts.size() - 1);
  for (std::size_t i = 1; i < contexts.size(); ++i) pool.emplace_back(run, contexts[i]);
  run(contexts.front());
  for (auto& t : pool) t.join();

  if (outcome.failure) return std::unexpected(std::move(*outcome.failure));
  if (!outcome.stopped) return std::unexpected(Error("http: server stopped"));
  // A handler cut at the bound (or one that began just as the bound passed) may still be
  // awaited by work on other threads, a discovery or a fetch, that will hand its completion to
  // its event loop; the loops must outlive that work. A stop signal ends the process, so the
  // server and the loops are left to it.
  (void)server.release();
  for (auto& loop : loops) (void)loop.release();
  return *outcome.stopped;
}

}  // namespace platform::http
