#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace pelorid::testing {

// The real pelorid binary, started with exactly the given environment and its output captured.
// Killed and reaped on destruction.
class PeloridProcess {
 public:
  explicit PeloridProcess(std::map<std::string, std::string> env);
  ~PeloridProcess();
  PeloridProcess(const PeloridProcess&) = delete;
  PeloridProcess& operator=(const PeloridProcess&) = delete;

  // Waits until standard output holds `text`.
  ::testing::AssertionResult WaitForOutput(const std::string& text,
                                           std::chrono::milliseconds timeout =
                                               std::chrono::seconds(20));
  // Waits for the process to end and returns its exit status (nullopt on time-out or signal).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  std::string out() const;
  std::string err() const;

 private:
  void Drain(int fd, std::string* sink);

  pid_t pid_ = -1;
  bool reaped_ = false;
  mutable std::mutex mu_;
  std::string out_, err_;
  std::thread out_reader_, err_reader_;
};

using Env = std::map<std::string, std::string>;

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short FreePort();

// Starts pelorid on 127.0.0.1 at a free port with `env` added and waits until it listens.
struct RunningPelorid {
  explicit RunningPelorid(std::map<std::string, std::string> env = {});
  unsigned short port;
  std::unique_ptr<PeloridProcess> process;
};

}  // namespace pelorid::testing

namespace pelorid::testing {

struct Response {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
  bool HasHeader(const std::string& lower_name) const { return headers.count(lower_name) > 0; }
};

// Sends `request` bytes to 127.0.0.1:port, half-closes, and returns every byte answered until
// the server closes (at most 10 s).
std::string Exchange(unsigned short port, const std::string& request);

// Parses the first response of `raw` (Content-Length framed, or up to the end).
Response ParseResponse(const std::string& raw);

// One request with "Connection: close".
Response Request(unsigned short port, const std::string& method, const std::string& target,
                 const std::string& extra_headers = "");

}  // namespace pelorid::testing
