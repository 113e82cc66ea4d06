#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>

namespace platform::log {

// Writes whole lines to a file descriptor: the prefix, then the local date and time as the
// flags ask, then the message, then a line end when the message has none. Lines from concurrent
// callers never interleave. Safe for concurrent use.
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

  // The full line that Print would write now.
  std::string Line(std::string_view message) const;
  // Appends that line to `out`.
  void AppendLine(std::string& out, std::string_view message) const;
  // Writes `lines`, whole lines made by `Line`, kept together as Print keeps one line.
  void Write(std::string_view lines);

 private:
  int fd_;
  std::string prefix_;
  unsigned flags_;
  std::shared_mutex mu_;
};

}  // namespace platform::log
