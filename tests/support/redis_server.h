#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/temp_dir.h"

namespace test_support {

// Debian's redis-server for a test: listening on 127.0.0.1 at a ReservedPort, in a temporary
// directory, with no persistence, started at construction and killed at destruction. Stop and
// Start take it away and bring it back (empty) on the same port.
class RedisServer {
 public:
  // `args` are added to the command line, e.g. {"--requirepass", "secret"}.
  explicit RedisServer(std::vector<std::string> args = {});
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  unsigned short port() const { return port_.port(); }
  // "redis://127.0.0.1:PORT"
  std::string URL() const;

  // Ends the server (SIGKILL, like a crash) and waits for it.
  void Stop();
  // Starts it again on the same port and waits until it answers.
  ::testing::AssertionResult Start();

  // Runs one command on a connection of its own (with AUTH when the server asks for a
  // password given as "--requirepass") and gives the reply as text: a string, status or error
  // as it is, an integer in decimal, nil as "(nil)", an array as its elements joined by "\n".
  // A failure to connect gives "(no connection)".
  std::string Command(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> args_;
  TempDir dir_;
  // redis-server cannot report a port of its choice; Stop and Start keep this one.
  ReservedPort port_;
  pid_t pid_ = -1;
};

}  // namespace test_support
