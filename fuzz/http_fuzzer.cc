// The HTTP server's request reading and routing on arbitrary bytes, through the server's own
// connection code with its default time-outs: the input is sent as one client's byte stream
// over an in-memory socket pair (no network), the client half-closes, and everything the
// server answers is read until it closes. The routes echo request data into header values, redirect
// to a requested place, answer with bodies where none is allowed, and abort. Promises: the server
// ends the connection once the input is spent (a hang is a fuzzer time-out); what it sent is a
// series of well-formed HTTP/1.x answers, each with a status line, valid header names, no CR, LF or
// NUL inside any line, one "Content-Length" where a body may follow and exactly that many body
// bytes; and an answer that closes the connection (every refusal says so) is the last one.

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/http/connection_internal.h"
#include "platform/http/header.h"
#include "platform/http/reply.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/text/ascii.h"

namespace {

namespace net = boost::asio;
namespace http = platform::http;
using Stream = net::local::stream_protocol::socket;

// Every request header and form value comes back as a header value; values may hold any
// decoded byte, CR, LF and NUL included.
net::awaitable<void> Echo(http::ResponseWriter& w, http::Request& r) {
  for (const auto& [name, value] : r.header.fields()) w.header().Add("X-Echo-" + name, value);
  for (const auto& [name, value] : r.Form().pairs()) w.header().Add(name, value);
  w.header().Set("X-Path", r.path);
  (void)w.Write("body:" + r.path);
  co_return;
}

net::awaitable<void> Redirect(http::ResponseWriter& w, http::Request& r) {
  http::Redirect(w, r, r.FormValue("to"), 302);
  co_return;
}

// The status comes from the query, so 1xx, 204 and 304 answers are tried with a body.
net::awaitable<void> Status(http::ResponseWriter& w, http::Request& r) {
  int code = 0;
  for (char c : r.FormValue("code").substr(0, 3))
    code = code * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  if (code < 100 || code > 599) code = 200;
  w.header().Set("Content-Type", r.FormValue("type"));
  w.WriteHeader(code);
  (void)w.Write("body:" + r.body);
  co_return;
}

net::awaitable<void> Abort(http::ResponseWriter& w, http::Request&) {
  w.Abort();
  co_return;
}

net::awaitable<void> Root(http::ResponseWriter& w, http::Request&) {
  (void)w.Write("body:ok");
  co_return;
}

const http::Router& Routes() {
  static const http::Router* router = [] {
    auto* r = new http::Router;
    (void)r->Handle("/", Root);
    (void)r->Handle("/echo", Echo);
    (void)r->Handle("/redirect", Redirect);
    (void)r->Handle("/status/", Status);
    (void)r->Handle("/abort", Abort);
    return r;
  }();
  return *router;
}

net::awaitable<void> Send(Stream& client, std::string_view input) {
  auto [ec, n] = co_await net::async_write(client, net::buffer(input.data(), input.size()),
                                           net::as_tuple(net::use_awaitable));
  (void)n;
  (void)ec;  // the server may close before it has read everything
  boost::system::error_code ignored;
  client.shutdown(Stream::shutdown_send, ignored);
}

net::awaitable<void> Receive(Stream& client, std::string& out) {
  auto [ec, n] =
      co_await net::async_read(client, net::dynamic_buffer(out), net::as_tuple(net::use_awaitable));
  (void)n;
  FUZZ_CHECK(ec == net::error::eof || ec == net::error::connection_reset, ec.message());
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ' || c >= 0x7F ||
        std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
            std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// True when the "Connection" value `value` holds the token "close".
bool SaysClose(std::string_view value) {
  for (;;) {
    const auto comma = value.find(',');
    std::string_view token = value.substr(0, comma);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
      token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    if (platform::text::EqualFoldAscii(token, "close")) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// Checks the answers in `out`, one after another.
void CheckAnswers(std::string_view out) {
  const std::string all(out);
  while (!out.empty()) {
    const auto head_end = out.find("\r\n\r\n");
    FUZZ_CHECK(head_end != std::string_view::npos, "answer without the end of its head: " + all);
    const std::string_view head = out.substr(0, head_end + 2);
    out.remove_prefix(head_end + 4);
    FUZZ_CHECK(head.find('\0') == std::string_view::npos, "NUL in an answer's head: " + all);

    std::vector<std::string_view> lines;
    for (std::string_view rest = head; !rest.empty();) {
      const auto eol = rest.find("\r\n");
      lines.push_back(rest.substr(0, eol));
      rest.remove_prefix(eol + 2);
    }
    for (std::string_view line : lines) {
      FUZZ_CHECK(
          line.find('\r') == std::string_view::npos && line.find('\n') == std::string_view::npos,
          "CR or LF inside a line: " + all);
    }
    const std::string_view status = lines[0];
    FUZZ_CHECK(status.size() >= 12 &&
                   (status.starts_with("HTTP/1.1 ") || status.starts_with("HTTP/1.0 ")) &&
                   status[9] >= '1' && status[9] <= '5' && status[10] >= '0' && status[10] <= '9' &&
                   status[11] >= '0' && status[11] <= '9' &&
                   (status.size() == 12 || status[12] == ' '),
               "bad status line: " + all);
    const int code = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');

    int lengths = 0;
    std::size_t length = 0;
    bool close = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto colon = lines[i].find(':');
      FUZZ_CHECK(colon != std::string_view::npos && IsToken(lines[i].substr(0, colon)),
                 "bad header line: " + all);
      const std::string_view name = lines[i].substr(0, colon);
      std::string_view value = lines[i].substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      if (platform::text::EqualFoldAscii(name, "Content-Length")) {
        ++lengths;
        FUZZ_CHECK(!value.empty() && value.size() < 12 &&
                       value.find_first_not_of("0123456789") == std::string_view::npos,
                   "bad Content-Length: " + all);
        length = std::stoul(std::string(value));
      }
      if (platform::text::EqualFoldAscii(name, "Connection")) close = close || SaysClose(value);
    }
    if (code < 200) {
      FUZZ_CHECK(code == 100 && lines.size() == 1, "unexpected interim answer: " + all);
      continue;
    }
    const bool bodiless = code == 204 || code == 304;
    FUZZ_CHECK(lengths <= 1, "Content-Length twice: " + all);
    // A HEAD answer has no body and may leave the length unsaid; every body here starts with a
    // known text, never with "HTTP/".
    const bool head_answer = out.empty() || out.starts_with("HTTP/");
    if (!bodiless && !head_answer) {
      FUZZ_CHECK(lengths == 1, "answer with a body but no Content-Length: " + all);
      if (out.size() < length) {
        // A handler that wrote less than it declared: the connection closes, ending the body.
        FUZZ_CHECK(close, "body shorter than its Content-Length: " + all);
        out = {};
      } else {
        out.remove_prefix(length);
      }
    }
    if (close) {
      FUZZ_CHECK(out.empty(), "bytes after an answer that closes the connection: " + all);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  net::io_context io;
  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  // The server's code takes a TCP socket on a strand of its own, as it accepts them; on a
  // stream socket pair every call it makes (read, write, shutdown, FIONREAD, close) behaves as
  // on TCP.
  net::ip::tcp::socket server(net::make_strand(io));
  server.assign(net::ip::tcp::v4(), fds[0]);
  Stream client(io);
  client.assign(net::local::stream_protocol(), fds[1]);

  static const auto handler = std::make_shared<const http::Handler>(Routes().AsHandler());
  auto connection = http::internal::Connection::Open(
      std::move(server), std::make_shared<http::internal::ConnectionSet>(), http::Timeouts{});
  const auto executor = connection->socket().get_executor();
  bool served = false;
  net::co_spawn(executor,
                http::internal::ServeConnection(std::move(connection), handler, "127.0.0.1:9"),
                [&served](std::exception_ptr e) {
                  FUZZ_CHECK(!e, "the connection ended with an exception");
                  served = true;
                });
  std::string out;
  net::co_spawn(io, Send(client, input), net::detached);
  net::co_spawn(io, Receive(client, out), net::detached);
  io.run();
  FUZZ_CHECK(served);
  CheckAnswers(out);
  return 0;
}
