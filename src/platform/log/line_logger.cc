#include "platform/log/line_logger.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace platform::log {

LineLogger::LineLogger(int fd, std::string prefix, unsigned flags)
    : fd_(fd), prefix_(std::move(prefix)), flags_(flags) {}

namespace {

// The local date and time of one second, formatted once: localtime_r takes a process-wide lock
// and every request writes a line, so each thread keeps the text of the last second it saw.
struct SecondText {
  std::time_t secs = -1;
  unsigned flags = 0;
  char text[32];
  int length = 0;
};

// The flags are part of the cache key because one thread may use loggers with different flags. The
// view points into the thread's cache, so copy it before the next call on that thread.
std::string_view dateTimeText(std::time_t secs, unsigned flags) {
  thread_local SecondText cached;
  if (cached.secs != secs || cached.flags != flags) {
    std::tm tm{};
    localtime_r(&secs, &tm);
    int n = 0;
    if (flags & LineLogger::kDate) {
      n += std::snprintf(cached.text + n, sizeof cached.text - n, "%04d/%02d/%02d ",
                         tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    if (flags & LineLogger::kTime) {
      // No trailing space, unlike the date, so that Format can attach the fraction directly.
      n += std::snprintf(cached.text + n, sizeof cached.text - n, "%02d:%02d:%02d", tm.tm_hour,
                         tm.tm_min, tm.tm_sec);
    }
    cached.secs = secs;
    cached.flags = flags;
    cached.length = n;
  }
  return {cached.text, static_cast<std::size_t>(cached.length)};
}

}  // namespace

std::string LineLogger::Line(std::string_view message) const {
  std::string line;
  AppendLine(line, message);
  return line;
}

void LineLogger::AppendLine(std::string& line, std::string_view message) const {
  const std::size_t start = line.size();
  line.reserve(start + prefix_.size() + 27 + message.size() + 1);
  line += prefix_;
  if (flags_ & (kDate | kTime)) {
    auto now = std::chrono::system_clock::now();
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    line.append(dateTimeText(static_cast<std::time_t>(micros / 1000000), flags_));
    if (flags_ & kTime) {
      if (flags_ & kMicroseconds) {
        char buf[8];
        long long fraction = micros % 1000000;
        buf[0] = '.';
        for (int i = 6; i >= 1; --i, fraction /= 10)
          buf[i] = static_cast<char>('0' + fraction % 10);
        line.append(buf, 7);
      }
      line.push_back(' ');
    }
  }
  line.append(message);
  if (line.size() == start || line.back() != '\n') line.push_back('\n');
}

namespace {

void writeAll(int fd, std::string_view rest) {
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // Nowhere to report a failing log; drop the line.
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void LineLogger::Print(std::string_view message) {
  // Held lines were made first; they go out first.
  Flush();
  Write(Line(message));
}

bool LineLogger::Hold(std::string_view message) {
  std::lock_guard lock(heldMu_);
  const bool first = held_.empty();
  AppendLine(held_, message);
  return first;
}

void LineLogger::Flush() {
  std::string lines;
  {
    std::lock_guard lock(heldMu_);
    if (held_.empty()) return;
    lines.swap(held_);
  }
  Write(lines);
}

void LineLogger::Write(std::string_view lines) {
  // At most PIPE_BUF bytes go out in one write, which pipes, terminals and files keep whole,
  // so such writes need not wait for each other. A longer one may take several writes and
  // holds the lock alone, so that no other line lands inside it.
  if (lines.size() <= PIPE_BUF) {
    std::shared_lock lock(mu_);
    writeAll(fd_, lines);
  } else {
    std::unique_lock lock(mu_);
    writeAll(fd_, lines);
  }
}

void LineLogger::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminating null, which lands on the string's own terminator.
  if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  Print(message);
}

}  // namespace platform::log
