#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace platform::log {

// Writes whole lines to a file descriptor: the prefix, then the local date and time as the
// flags ask, then the message, then a line end when the message has none. Lines from concurrent
// callers never interleave. Lines may be held back to go out together in one write. Safe for
// concurrent use.
class LineLogger {
 public:
  enum Flags : unsigned {
    kDate = 1,          // 2009/01/23
    kTime = 2,          // 01:23:23
    kMicroseconds = 4,  // 01:23:23.123123 (with kTime)
  };

  LineLogger(int fd, std::string prefix, unsigned flags);

  // Writes the held lines (see Hold), then the line for `message`.
  void Print(std::string_view message);
  // printf-style formatting of the message.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Holds the line for `message`, as it would be written now, back for the next Flush, which
  // writes every held line at once. True when no line was held before: the caller then arranges
  // that Flush once its work at hand is done.
  bool Hold(std::string_view message);
  // Writes the held lines, if any.
  void Flush();

  // The full line that Print would write now.
  std::string Line(std::string_view message) const;
  // Writes `lines`, whole lines made by `Line`, kept together as Print keeps one line.
  void Write(std::string_view lines);

 private:
  // Appends the line for `message` to `out`.
  void AppendLine(std::string& out, std::string_view message) const;

  int fd_;
  std::string prefix_;
  unsigned flags_;
  std::shared_mutex mu_;
  std::mutex heldMu_;
  std::string held_;  // under heldMu_
};

}  // namespace platform::log
