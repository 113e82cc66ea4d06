#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace platform::log {

// Writes whole lines to a file descriptor: the prefix, then the local date and time as the
// flags ask, then the message, then a line end when the message has none. One write per line,
// under a lock, so lines from concurrent callers never interleave. Safe for concurrent use.
class LineLogger {
 public:
  enum Flags : unsigned {
    kDate = 1,          // 2009/01/23
    kTime = 2,          // 01:23:23
    kMicroseconds = 4,  // 01:23:23.123123 (with kTime)
  };

  LineLogger(int fd, std::string prefix, unsigned flags);

  void Print(std::string_view message);
  // printf-style formatting of the message.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The full line that Print would write now, for tests.
  std::string FormatForTest(std::string_view message) const { return Format(message); }

 private:
  std::string Format(std::string_view message) const;

  int fd_;
  std::string prefix_;
  unsigned flags_;
  std::mutex mu_;
};

}  // namespace platform::log
