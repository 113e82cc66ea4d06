#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <tuple>

#include "platform/http/buffered_response_internal.h"
#include "platform/http/connection_internal.h"
#include "platform/http/reply.h"
#include "platform/http/request_parser_internal.h"

namespace platform::http::internal {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

// How long a closing connection keeps reading, so that the peer gets the answer before a
// reset that unread bytes would cause.
constexpr auto kLingerTime = 500ms;
// A read buffer grown past this by a large request is given back once it is empty.
constexpr std::size_t kKeptBufferSize = 64 << 10;

boost::asio::awaitable<void> DrainUntilEof(tcp::socket& socket) {
  std::array<char, 4096> sink;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(net::buffer(sink), kTuple);
    if (ec) co_return;
  }
}

boost::asio::awaitable<void> WaitFor(net::steady_timer& timer) {
  auto [ec] = co_await timer.async_wait(kTuple);
  (void)ec;
}

// Reads and drops what the peer still sends, until it closes or the linger time passes, then
// closes. Runs on the connection's executor, since both waits touch the socket.
boost::asio::awaitable<void> Linger(std::shared_ptr<Connection> c) {
  using namespace net::experimental::awaitable_operators;
  net::steady_timer timer(co_await net::this_coro::executor, kLingerTime);
  co_await (DrainUntilEof(c->socket()) || WaitFor(timer));
  beast::error_code ec;
  c->socket().close(ec);
}

// Ends the connection after the last answer: the write side first, so the peer sees the end
// of the stream; lingers when bytes the peer sent are still unread.
void CloseAfterAnswer(std::shared_ptr<Connection> c, bool linger) {
  c->SetPhase(Phase::kClosing);
  c->Disarm();
  tcp::socket& socket = c->socket();
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (!linger && socket.available(ec) == 0 && !ec) {
    socket.close(ec);
    return;
  }
  auto executor = socket.get_executor();
  net::co_spawn(executor, Linger(std::move(c)), net::detached);
}

// The whole answer to a request that is refused before it reaches the handler. The status
// line repeats the detail, so a client that shows only the status still learns why.
std::string RefusalBytes(int code, std::string_view detail) {
  std::string text = std::to_string(code);
  text.push_back(' ');
  text.append(StatusText(code));
  if (!detail.empty()) text.append(": ").append(detail);
  std::string out = "HTTP/1.1 " + text;
  out.append(
      "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: ");
  out.append(std::to_string(text.size()));
  out.append("\r\n\r\n");
  out.append(text);
  return out;
}

// The answer to a failed read, or 0 when the peer merely went away.
int RefusalStatus(const beast::error_code& ec) {
  static const auto& parse_errors = bhttp::make_error_code(bhttp::error::bad_target).category();
  if (ec.category() != parse_errors) return 0;
  switch (static_cast<bhttp::error>(ec.value())) {
    case bhttp::error::end_of_stream:
    case bhttp::error::partial_message:
    case bhttp::error::need_more:
    case bhttp::error::need_buffer:
      return 0;
    case bhttp::error::header_limit:
      return 431;
    case bhttp::error::body_limit:
      return 413;
    default:
      return 400;
  }
}

boost::asio::awaitable<void> Refuse(std::shared_ptr<Connection> c, beast::error_code ec,
                                    std::string_view reason) {
  int code = RefusalStatus(ec);
  if (code == 0) co_return;
  std::string bytes = RefusalBytes(code, code == 400 ? reason : std::string_view{});
  auto [wec, n] = co_await net::async_write(c->socket(), net::buffer(bytes), kTuple);
  if (wec) co_return;
  CloseAfterAnswer(std::move(c), /*linger=*/true);
}

// A request that did not arrive in time gets 408 when the socket can take it at once: a peer
// that reads nothing must not hold the connection open by leaving the answer unsent.
void AnswerTimeOut(std::shared_ptr<Connection> c) {
  const std::string bytes = RefusalBytes(408, {});
  tcp::socket& socket = c->socket();
  beast::error_code ec;
  socket.non_blocking(true, ec);
  std::size_t sent = ec ? 0 : socket.write_some(net::buffer(bytes), ec);
  if (ec || sent != bytes.size()) {
    socket.close(ec);
    return;
  }
  CloseAfterAnswer(std::move(c), /*linger=*/true);
}

// Bytes of a request already received and not yet read.
bool RequestBytesWaiting(tcp::socket& socket) {
  beast::error_code ec;
  return socket.available(ec) > 0 && !ec;
}

// Waits for the first bytes of the next request. Then arms the head's deadline, which for the
// first request runs from the accept. False when the connection should end without a word:
// nothing came in time, or the server drains and nothing came.
//
// A new connection holds no read buffer until its first byte arrives. A kept-alive one has
// kept its buffer anyway, so it reads straight into it: unlike a bare readiness wait, which
// re-arms the descriptor in the kernel on every request, a read waits on the registration the
// socket already has.
boost::asio::awaitable<bool> AwaitRequest(Connection& c, beast::flat_buffer& buffer, bool first) {
  if (c.draining() && !RequestBytesWaiting(c.socket())) co_return false;
  c.SetPhase(Phase::kWaiting);
  c.ArmDeadline(first ? c.timeouts().head : c.timeouts().idle);
  beast::error_code ec;
  if (buffer.capacity() == 0) {
    std::tie(ec) = co_await c.socket().async_wait(tcp::socket::wait_read, kTuple);
  } else {
    auto [rec, n] = co_await c.socket().async_read_some(buffer.prepare(buffer.capacity()), kTuple);
    buffer.commit(n);
    ec = rec;
  }
  if (c.timed_out()) co_return false;
  // Cancelled by a drain: a request that arrived meanwhile is still served.
  if (ec && buffer.size() == 0 &&
      (ec != net::error::operation_aborted || !RequestBytesWaiting(c.socket()))) {
    co_return false;
  }
  if (!first) c.ArmDeadline(c.timeouts().head);
  co_return true;
}

}  // namespace

boost::asio::awaitable<void> ServeConnection(std::shared_ptr<Connection> c,
                                             std::shared_ptr<const Handler> handler,
                                             std::string remoteAddr) {
  tcp::socket& socket = c->socket();
  beast::flat_buffer buffer;
  std::string head;
  bool first = true;
  for (;;) {
    if (buffer.size() > 0) {
      c->ArmDeadline(c->timeouts().head);  // a pipelined request
    } else if (!co_await AwaitRequest(*c, buffer, first)) {
      co_return;
    }
    first = false;
    c->SetPhase(Phase::kHead);
    Request request;
    request.remoteAddr = remoteAddr;
    RequestParser parser(request);
    auto [ec, n] = co_await bhttp::async_read_header(socket, buffer, parser, kTuple);
    if (ec) {
      if (c->timed_out()) {
        AnswerTimeOut(std::move(c));
      } else {
        co_await Refuse(std::move(c), ec, parser.reason());
      }
      co_return;
    }
    c->Disarm();
    c->SetPhase(Phase::kRequest);
    bool keep_alive = parser.keep_alive();

    if (std::string_view expect = parser.expect(); !expect.empty()) {
      if (HasToken(expect, "100-continue")) {
        const bool has_body = parser.chunked() || parser.content_length().value_or(0) > 0;
        if (request.version >= 11 && has_body) {
          static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          auto [wec, wn] = co_await net::async_write(
              socket, net::buffer(kContinue.data(), kContinue.size()), kTuple);
          if (wec) co_return;
        }
      } else {
        BufferedResponse w(false);
        w.header().Set("Connection", "close");
        w.WriteHeader(417);
        w.Finish();
        head.clear();
        AppendResponseHead(head, w, request.version, false);
        auto [wec, wn] = co_await net::async_write(socket, net::buffer(head), kTuple);
        if (!wec) CloseAfterAnswer(std::move(c), /*linger=*/true);
        co_return;
      }
    }

    if (!parser.is_done()) {
      c->ArmDeadline(c->timeouts().body);
      auto [bec, bn] = co_await bhttp::async_read(socket, buffer, parser, kTuple);
      const bool timed_out = bec && c->timed_out();
      c->Disarm();
      if (timed_out) {
        AnswerTimeOut(std::move(c));
        co_return;
      }
      if (bec) {
        co_await Refuse(std::move(c), bec, parser.reason());
        co_return;
      }
    }
    if (buffer.size() == 0 && buffer.capacity() > kKeptBufferSize) buffer.shrink_to_fit();

    BufferedResponse w(request.method == "HEAD");
    co_await (*handler)(w, request);
    if (w.aborted()) co_return;
    w.Finish();

    head.clear();
    // A draining server answers what it was asked and then closes.
    keep_alive = AppendResponseHead(head, w, request.version, keep_alive && !c->draining());
    std::string_view body = w.body();
    std::array<net::const_buffer, 2> buffers{net::buffer(head),
                                             net::buffer(body.data(), body.size())};
    auto [wec, wn] = co_await net::async_write(socket, buffers, kTuple);
    if (wec) co_return;
    if (!keep_alive) {
      CloseAfterAnswer(std::move(c), /*linger=*/false);
      co_return;
    }
  }
}

}  // namespace platform::http::internal
