#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/redis/url.h"

namespace platform::redis {

// One reply of the server. An error reply ("-ERR ...", "-OOM ...") is an answer too: the server
// is there, the command failed.
struct Reply {
  enum class Type { kString, kArray, kInteger, kNil, kStatus, kError };
  Type type = Type::kNil;
  std::string str;              // kString, kStatus and kError
  long long integer = 0;        // kInteger
  std::vector<Reply> elements;  // kArray

  bool isError() const { return type == Type::kError; }
  bool isNil() const { return type == Type::kNil; }
};

struct ClientOptions {
  Endpoint endpoint;
  // Each call must be answered within this time from its start, or it fails; the connection is
  // then dropped, since the calls behind it would wait as long.
  std::chrono::milliseconds callTimeout{500};
  // Name resolution, connecting, and the log-in (AUTH, SELECT or PING) together.
  std::chrono::milliseconds connectTimeout{1000};
  // After a failed attempt or a lost connection the next attempt waits this long, doubled after
  // each failure up to maxRetryDelay. Calls made meanwhile fail at once.
  std::chrono::milliseconds minRetryDelay{100};
  std::chrono::milliseconds maxRetryDelay{2000};
  // Told true when a connection is ready (the server answered its log-in), false when an attempt
  // failed, a connection was lost or a call got no answer; always before the caller of a failed
  // call resumes. Runs on the client's thread; keep it short.
  std::function<void(bool answered)> onAvailability;
};

// A Redis client over one connection, with its own thread, built on hiredis's asynchronous API.
// It connects at once and by itself again after every failure; commands are pipelined. Safe for
// concurrent use. Destruction fails the calls in flight and joins the thread.
class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one command, e.g. {"SET", key, value, "PX", "1000"}, and resolves to the server's
  // reply, or to an error when none came: no connection, a lost one, or no answer within the
  // call time limit. Resumes the caller on its own executor.
  boost::asio::awaitable<std::expected<Reply, Error>> Command(std::vector<std::string> args);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::redis
