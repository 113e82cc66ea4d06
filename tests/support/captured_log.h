#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/log/line_logger.h"

namespace test_support {

// A line logger writing to an anonymous temporary file whose lines can be read back. Owns the
// file; not thread-safe beyond what LineLogger itself promises.
class CapturedLog {
 public:
  explicit CapturedLog(std::string prefix = "", unsigned flags = 0)
      : file_(std::tmpfile()), log_(::fileno(file_.get()), std::move(prefix), flags) {}

  platform::log::LineLogger& log() { return log_; }

  // Everything written so far.
  std::string contents() const {
    std::string out;
    std::rewind(file_.get());
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_.get())) > 0) out.append(buf, n);
    return out;
  }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  platform::log::LineLogger log_;
};

}  // namespace test_support
