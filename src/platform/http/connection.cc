#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>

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
// closes. Runs on a strand of its own, since both waits touch the connection.
boost::asio::awaitable<void> Linger(tcp::socket socket) {
  using namespace net::experimental::awaitable_operators;
  net::steady_timer timer(co_await net::this_coro::executor, kLingerTime);
  co_await (DrainUntilEof(socket) || WaitFor(timer));
  beast::error_code ec;
  socket.close(ec);
}

// Ends the connection after the last answer: the write side first, so the peer sees the end
// of the stream; lingers when bytes the peer sent are still unread.
void CloseAfterAnswer(tcp::socket socket, bool linger) {
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (!linger && socket.available(ec) == 0 && !ec) {
    socket.close(ec);
    return;
  }
  auto strand = net::make_strand(socket.get_executor());
  net::co_spawn(strand, Linger(std::move(socket)), net::detached);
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

boost::asio::awaitable<void> Refuse(tcp::socket socket, beast::error_code ec,
                                    std::string_view reason) {
  int code = RefusalStatus(ec);
  if (code == 0) co_return;
  std::string bytes = RefusalBytes(code, code == 400 ? reason : std::string_view{});
  auto [wec, n] = co_await net::async_write(socket, net::buffer(bytes), kTuple);
  if (wec) co_return;
  CloseAfterAnswer(std::move(socket), /*linger=*/true);
}

}  // namespace

boost::asio::awaitable<void> ServeConnection(tcp::socket socket,
                                             std::shared_ptr<const Handler> handler,
                                             std::string remote_addr) {
  beast::flat_buffer buffer;
  std::string head;
  for (;;) {
    Request request;
    request.remote_addr = remote_addr;
    RequestParser parser(request);
    auto [ec, n] = co_await bhttp::async_read_header(socket, buffer, parser, kTuple);
    if (ec) {
      co_await Refuse(std::move(socket), ec, parser.reason());
      co_return;
    }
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
        if (!wec) CloseAfterAnswer(std::move(socket), /*linger=*/true);
        co_return;
      }
    }

    if (!parser.is_done()) {
      auto [bec, bn] = co_await bhttp::async_read(socket, buffer, parser, kTuple);
      if (bec) {
        co_await Refuse(std::move(socket), bec, parser.reason());
        co_return;
      }
    }
    if (buffer.size() == 0 && buffer.capacity() > kKeptBufferSize) buffer.shrink_to_fit();

    BufferedResponse w(request.method == "HEAD");
    co_await (*handler)(w, request);
    if (w.aborted()) co_return;
    w.Finish();

    head.clear();
    keep_alive = AppendResponseHead(head, w, request.version, keep_alive);
    std::string_view body = w.body();
    std::array<net::const_buffer, 2> buffers{net::buffer(head),
                                             net::buffer(body.data(), body.size())};
    auto [wec, wn] = co_await net::async_write(socket, buffers, kTuple);
    if (wec) co_return;
    if (!keep_alive) {
      CloseAfterAnswer(std::move(socket), /*linger=*/false);
      co_return;
    }
  }
}

}  // namespace platform::http::internal
