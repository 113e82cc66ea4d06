#include "platform/log/line_logger.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace platform::log {

LineLogger::LineLogger(int fd, std::string prefix, unsigned flags)
    : fd_(fd), prefix_(std::move(prefix)), flags_(flags) {}

std::string LineLogger::Format(std::string_view message) const {
  std::string line = prefix_;
  if (flags_ & (kDate | kTime)) {
    auto now = std::chrono::system_clock::now();
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    int n = 0;
    if (flags_ & kDate) {
      n += std::snprintf(buf + n, sizeof buf - n, "%04d/%02d/%02d ", tm.tm_year + 1900,
                         tm.tm_mon + 1, tm.tm_mday);
    }
    if (flags_ & kTime) {
      n += std::snprintf(buf + n, sizeof buf - n, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
      if (flags_ & kMicroseconds) {
        n += std::snprintf(buf + n, sizeof buf - n, ".%06lld",
                           static_cast<long long>(micros % 1000000));
      }
      n += std::snprintf(buf + n, sizeof buf - n, " ");
    }
    line.append(buf, n);
  }
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

void LineLogger::Print(std::string_view message) {
  std::string line = Format(message);
  std::lock_guard lock(mu_);
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // Nowhere to report a failing log; drop the line.
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void LineLogger::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  Print(message);
}

}  // namespace platform::log
