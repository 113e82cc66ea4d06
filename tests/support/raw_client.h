#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/header.h"

namespace test_support {

// A blocking HTTP/1.x client for tests, over plain sockets to 127.0.0.1. Every wait is bounded
// by a timeout, so a server that never answers fails the test instead of hanging it.

inline constexpr std::chrono::milliseconds kDefaultTimeout{5000};

// One connection that sends raw bytes and reads raw answers. Not safe for concurrent use.
class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; check connected(). `timeout` bounds each read call below.
  explicit RawConnection(unsigned short port, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Connects to `address` (numeric IPv4 or IPv6, e.g. "::1") at `port`; check connected().
  RawConnection(std::string_view address, unsigned short port,
                std::chrono::milliseconds timeout = kDefaultTimeout);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false when the connection failed.
  bool Send(std::string_view bytes);
  // Reads until `count` complete responses have arrived, the server closes or the timeout
  // passes, and returns the bytes of the complete ones (or whatever arrived, if fewer). A
  // response is complete after its "Content-Length" bytes; 1xx, 204 and 304 answers, and all
  // answers when `head` is true, have no body. Bytes after them stay for the next call.
  std::string ReadResponses(int count, bool head = false);
  // Reads until the server closes the connection or the timeout passes; returns every byte not
  // returned before.
  std::string ReadUntilClose();
  // True when the server has closed the connection (reads give end of stream or a reset)
  // within the timeout. Bytes that arrive first are kept for ReadUntilClose.
  bool WaitForClose();

 private:
  // Reads what is available, waiting until `deadline`; false on close, error or time-out.
  bool ReadSome(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
  bool closed_ = false;
};

// A client with a small receive buffer that reads slowly: the server's write of a large answer
// stays pending for as long as the client takes.
class SlowReader {
 public:
  // Connects to 127.0.0.1:`port`; check connected().
  explicit SlowReader(unsigned short port);
  ~SlowReader();
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // Reads until the server closes, at most `chunk` bytes per `pause`, for at most `timeout`.
  std::string ReadUntilClose(std::size_t chunk, std::chrono::milliseconds pause,
                             std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

// Sends `request_bytes` on a new connection and returns every byte the server sends back until
// it closes the connection, or, when `responses` is positive, until that many complete
// responses have arrived (see ReadResponses). Bounded by kDefaultTimeout.
std::string RawExchange(unsigned short port, std::string_view request_bytes, int responses = 0);

// One parsed response.
struct Response {
  int status = 0;       // 0 when nothing could be parsed
  std::string version;  // "HTTP/1.1"
  std::string reason;   // "OK"
  platform::http::Header header;
  std::string body;
};

// Splits raw response bytes into responses, framed by "Content-Length" (no body for 1xx, 204,
// 304, or any when `head`). A response without a length, or cut short, takes the rest.
std::vector<Response> ParseResponses(std::string_view raw, bool head = false);

// Header fields to send, in order.
using Fields = std::vector<std::pair<std::string, std::string>>;

// Sends one request with "Host: 127.0.0.1:PORT" and "Connection: close" (unless `headers`
// has them) and, with a body, "Content-Length"; returns the first response, or one with
// status 0 when none arrived.
Response HttpRequest(unsigned short port, std::string_view method, std::string_view target,
                     const Fields& headers = {}, std::string_view body = {});

// HttpRequest with GET.
Response HttpGet(unsigned short port, std::string_view target, const Fields& extra_headers = {});

}  // namespace test_support
