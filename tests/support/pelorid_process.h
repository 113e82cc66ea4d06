#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_client.h"

namespace test_support {

// The real pelorid binary, started with exactly the given environment and arguments and its
// output captured. Killed and reaped on destruction.
class PeloridProcess {
 public:
  explicit PeloridProcess(std::map<std::string, std::string> env,
                          std::vector<std::string> args = {});
  ~PeloridProcess();
  PeloridProcess(const PeloridProcess&) = delete;
  PeloridProcess& operator=(const PeloridProcess&) = delete;

  // Waits until standard output holds `text`.
  ::testing::AssertionResult WaitForOutput(
      const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the process to end and returns its exit status (nullopt on time-out or signal).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for a signal to end the process and returns the signal (nullopt on time-out or exit).
  std::optional<int> WaitForKillingSignal(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends `signal` to the process.
  void Signal(int signal);

  std::string out() const;
  std::string err() const;
  // The process id, for tests that look at its resources in /proc.
  pid_t pid() const { return pid_; }

 private:
  void Drain(int fd, std::string* sink);
  // The raw wait status once the process has ended; nullopt on time-out.
  std::optional<int> WaitForEnd(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  bool reaped_ = false;
  mutable std::mutex mu_;
  std::string out_, err_;
  std::thread out_reader_, err_reader_;
};

using Env = std::map<std::string, std::string>;

// Waits until something accepts connections on 127.0.0.1 at `port`.
::testing::AssertionResult WaitUntilListening(
    unsigned short port, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The port named by the service log's "Listening on ADDRESS:PORT" line in `out`; 0 when there
// is none yet.
unsigned short ListeningPort(const std::string& out);

// Starts pelorid on 127.0.0.1 with `env` added (and RENDER_HELPERS=2 unless `env` names it)
// and waits until it listens. With `port` 0 the
// service binds a port of the system's choice (PORT=0), read back from its log; a caller that
// needs the port to stay its own across restarts passes one it holds (a ReservedPort).
struct RunningPelorid {
  explicit RunningPelorid(std::map<std::string, std::string> env = {}, unsigned short port = 0);
  unsigned short port;
  std::unique_ptr<PeloridProcess> process;
};

}  // namespace test_support
