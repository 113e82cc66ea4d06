#include "support/fixture_server.h"

#include <zlib.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <stdexcept>

#include "platform/text/ascii.h"

namespace test_support {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::vector<std::string> Request::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (platform::text::EqualFoldAscii(n, name)) out.push_back(v);
  }
  return out;
}

// The first match in arrival order. An absent header and one with an empty value both give an
// empty string.
std::string Request::Value(std::string_view name) const {
  auto v = Values(name);
  return v.empty() ? std::string() : v.front();
}

// Members are destroyed in reverse order, so the acceptor goes before the context it was built on.
struct Server::Impl {
  Server* owner;
  Handler handler;
  asio::io_context ctx;
  tcp::acceptor acceptor{ctx};
  mutable std::mutex mu;
  std::vector<Request> requests;
  std::thread thread;
};

namespace {

// Waits `d`, but gives up early when the client closes the connection: false then.
asio::awaitable<bool> sleepWatching(tcp::socket& socket, std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return true;
  struct State {
    explicit State(asio::any_io_executor ex) : timer(std::move(ex)) {}
    asio::steady_timer timer;
    bool closed = false;
  };
  // Shared with the wait handler below, which may run only after this coroutine has gone on.
  auto state = std::make_shared<State>(co_await asio::this_coro::executor);
  state->timer.expires_after(d);
  socket.async_wait(tcp::socket::wait_read, [state, &socket](boost::system::error_code ec) {
    if (ec) return;
    boost::system::error_code ignored;
    // A socket that is readable with no bytes available has reached end of stream. If bytes are
    // waiting, the connection still counts as open.
    state->closed = socket.available(ignored) == 0;
    state->timer.cancel();
  });
  // as_tuple delivers the cancellation as a value, so an early wake-up does not throw.
  co_await state->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  // After a full delay the read wait is still pending; cancelling makes its handler return at the
  // error check.
  socket.cancel();
  co_return !state->closed;
}

// Serves one connection until it closes. The next request is read only after the reply is written,
// and `buffer` outlives the loop body because a read may already have taken in bytes of that next
// request. A std::exception from a read, a write or the handler leads to the same closing steps as
// a normal end.
asio::awaitable<void> serve(Server::Impl* impl, std::atomic<int>* open, tcp::socket socket) {
  boost::beast::flat_buffer buffer;
  try {
    for (;;) {
      http::request<http::string_body> req;
      co_await http::async_read(socket, buffer, req, asio::use_awaitable);
      Request r;
      r.method = std::string(req.method_string());
      r.target = std::string(req.target());
      for (const auto& f : req) r.headers.emplace_back(f.name_string(), f.value());
      r.body = req.body();
      {
        // Logged before the handler runs, so a request shows up even while its reply is delayed.
        // The lock is released first, which lets a handler call Requests() without deadlock.
        std::lock_guard lock(impl->mu);
        impl->requests.push_back(r);
      }
      Reply reply = impl->handler(r);
      if (!co_await sleepWatching(socket, reply.headerDelay)) throw std::runtime_error("gone");
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fixture\r\n";
      for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
      if (reply.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
      } else {
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      }
      if (reply.close) head += "Connection: close\r\n";
      head += "\r\n";
      co_await asio::async_write(socket, asio::buffer(head), asio::use_awaitable);
      // A chunk size of 0 is raised to 1, or the loop below would never advance.
      std::size_t step = std::max<std::size_t>(1, reply.chunkSize);
      // Bodies with a Content-Length are split as well, so chunkDelay works for both codings. With
      // 150 bytes and a chunkSize of 64 the pieces are 64, 64 and 22, with a pause before the
      // second and third.
      for (std::size_t off = 0; off < reply.body.size(); off += step) {
        if (off > 0 && !co_await sleepWatching(socket, reply.chunkDelay)) {
          throw std::runtime_error("gone");
        }
        std::string piece = reply.body.substr(off, step);
        if (reply.chunked) {
          char size[32];
          // The size line is hexadecimal: a piece of 64 bytes is announced as 40.
          std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          piece = size + piece + "\r\n";
        }
        co_await asio::async_write(socket, asio::buffer(piece), asio::use_awaitable);
      }
      // The zero-length chunk ends the body. An empty body needs it too, since the loop then
      // writes nothing.
      if (reply.chunked) {
        static const std::string kLastChunk = "0\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(kLastChunk), asio::use_awaitable);
      }
      if (reply.close || !req.keep_alive()) break;
    }
  } catch (const std::exception&) {
    // The client went away; nothing to do.
  }
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
  open->fetch_sub(1);
}

asio::awaitable<void> acceptLoop(Server::Impl* impl, std::atomic<int>* connections,
                                 std::atomic<int>* open) {
  for (;;) {
    auto [ec, socket] = co_await impl->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // Head and body go out in separate writes: with Nagle's algorithm the body would wait for
    // the client's delayed acknowledgement of the head, 40 ms on a reused connection.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    connections->fetch_add(1);
    // Counted before serve is spawned, so its decrement cannot come first.
    open->fetch_add(1);
    asio::co_spawn(impl->ctx, serve(impl, open, std::move(socket)), asio::detached);
  }
}

}  // namespace

Server::Server(Handler handler, std::string address, std::uint16_t port)
    : address_(std::move(address)), impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->handler = std::move(handler);
  tcp::endpoint ep(asio::ip::make_address(address_), port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  // With port 0 the system picks the port at bind, so the real number is read back.
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->ctx, acceptLoop(impl_.get(), &connections_, &open_), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->ctx.run(); });
}

// The accept loop keeps run() busy, so joining without stop() would hang. A handler already
// running is not interrupted; join waits for it.
Server::~Server() {
  impl_->ctx.stop();
  impl_->thread.join();
}

std::string Server::Origin() const { return "http://" + address_ + ":" + std::to_string(port_); }

std::vector<Request> Server::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::string Gzip(const std::string& data) {
  z_stream zs{};
  // 15 selects the 32 KB window, and adding 16 asks zlib for a gzip header and trailer instead of
  // its own.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Sized for the worst case, so one deflate call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  return out;
}

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2");
  }
  out.resize(size);
  return out;
}

}  // namespace test_support
