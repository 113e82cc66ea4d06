#pragma once

// Fakes of the fetch layer for the fetch, pipeline and handler tests: a fake resolver, a recording
// logger and a pipe that captures the default logger's lines.

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessaron/fetch/guard.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"

namespace test_support {

using Answers = std::map<std::string, std::vector<std::string>, std::less<>>;

inline boost::asio::awaitable<std::expected<std::vector<platform::net::Addr>, platform::Error>>
fakeLookup(std::shared_ptr<const Answers> answers, std::string host) {
  auto it = answers->find(host);
  if (it == answers->end()) {
    co_return std::unexpected(platform::Error("lookup " + host + ": no such host"));
  }
  std::vector<platform::net::Addr> out;
  for (const auto& a : it->second) out.push_back(*platform::net::Addr::Parse(a));
  co_return out;
}

// Answers from a fixed table; any other name fails as an unknown host. Never touches DNS.
inline tessaron::HostResolver FakeResolver(Answers answers) {
  auto shared = std::make_shared<const Answers>(std::move(answers));
  return [shared](std::string host) { return fakeLookup(shared, std::move(host)); };
}

// Records what the client logs.
class RecordingLogger : public tessaron::Logger {
 public:
  struct Entry {
    std::string method, url;
    int status = 0;
    std::int64_t contentLength = 0;
    std::string error;  // empty on success
  };
  void LogError(const platform::Error& err) override {
    std::lock_guard lock(mu_);
    errors_.push_back(err.message());
  }
  void LogResponse(const tessaron::Request& request, const tessaron::Response* response,
                   std::chrono::nanoseconds, const platform::Error* err) override {
    std::lock_guard lock(mu_);
    entries_.push_back({request.Method(), request.Redacted(), response ? response->StatusCode : 0,
                        response ? response->ContentLength : 0, err ? err->message() : ""});
  }
  std::vector<Entry> Entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  std::vector<std::string> errors_;
};

// The message of one fetch-log line: the line must be the prefix "http:  ", the local date and
// time with microseconds, a blank, the message and a line feed. nullopt when it is not.
inline std::optional<std::string> MessageOfLogLine(const std::string& line) {
  static const std::string_view shape = "http:  0000/00/00 00:00:00.000000 ";
  if (line.size() <= shape.size() || line.back() != '\n') return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool ok = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                              : line[i] == shape[i];
    if (!ok) return std::nullopt;
  }
  std::string message = line.substr(shape.size(), line.size() - shape.size() - 1);
  if (message.find('\n') != std::string::npos) return std::nullopt;
  return message;
}

// A pipe whose write end a logger writes to; Drain returns what arrived so far.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~Pipe() {
    ::close(read_);
    ::close(write_);
  }
  int fd() const { return write_; }
  std::string Drain() {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(read_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int read_ = -1, write_ = -1;
};

}  // namespace test_support
