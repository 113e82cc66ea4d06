#pragma once

// A tiny HTTP/1.1 server for tests of the fetch engine and the guarded client. Listens on one
// loopback address only, port 0 unless a port is given, and answers every request through a
// handler that returns a canned reply with optional delays.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct Request {
  std::string method;
  std::string target;
  // Header fields in arrival order (names as sent).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Every value of `name`, compared case-insensitively.
  std::vector<std::string> Values(std::string_view name) const;
  std::string Value(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // Send the body with chunked coding instead of Content-Length.
  bool chunked = false;
  std::size_t chunkSize = 64 * 1024;
  // Before the status line, and between body pieces.
  std::chrono::milliseconds headerDelay{0};
  std::chrono::milliseconds chunkDelay{0};
  // Close the connection after this reply.
  bool close = false;
};

using Handler = std::function<Reply(const Request&)>;

class Server {
 public:
  // Listens on `address` (a loopback address) and `port` (0: any free port).
  explicit Server(Handler handler, std::string address = "127.0.0.1", std::uint16_t port = 0);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  // "http://address:port"
  std::string Origin() const;

  // Connections accepted so far.
  int Connections() const { return connections_.load(); }
  // Connections accepted and not yet closed by either side.
  int OpenConnections() const { return open_.load(); }
  // Requests received so far, in order.
  std::vector<Request> Requests() const;

  struct Impl;

 private:
  std::string address_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> open_{0};
  std::unique_ptr<Impl> impl_;
};

// gzip coding of `data` (for Content-Encoding tests).
std::string Gzip(const std::string& data);
// "deflate" coding of `data` (the zlib format), as servers send it.
std::string Deflate(const std::string& data);

}  // namespace test_support
