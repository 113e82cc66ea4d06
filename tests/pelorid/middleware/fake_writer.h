/*
 * Lets middleware tests run a handler without a network. serve() drives the coroutine to its end
 * against a FakeWriter, whose public fields then show the answer, and CapturedLog collects what
 * was logged meanwhile.
 */
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "platform/http/handler.h"
#include "platform/log/line_logger.h"

namespace pelorid::testing {

// Keeps what a handler answers; writes can be made to fail.
class FakeWriter : public platform::http::ResponseWriter {
 public:
  platform::http::Header& header() override { return header_; }
  void WriteHeader(int code) override {
    ++writeHeaderCalls;
    // The first status sticks, as on a real connection, while the counter above still sees later
    // calls.
    if (status == 0) status = code;
  }
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override {
    // A failed write returns before the status default, so status and body stay untouched.
    if (failWrites) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    if (status == 0) status = 200;
    body.append(bytes);
    return bytes.size();
  }
  void Abort() override { aborted_ = true; }
  bool aborted() const override { return aborted_; }

  platform::http::Header header_;
  int status = 0;
  int writeHeaderCalls = 0;
  std::string body;
  bool failWrites = false;
  bool aborted_ = false;
};

// Runs `h` to completion on a private io_context; an exception from the handler is rethrown.
inline void serve(const platform::http::Handler& h, platform::http::ResponseWriter& w,
                  platform::http::Request& r) {
  boost::asio::io_context io;
  std::exception_ptr error;
  // The handler's exception is kept here and rethrown after run(), in the caller's own context.
  boost::asio::co_spawn(io, h(w, r), [&error](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

// A line logger whose lines can be read back.
class CapturedLog {
 public:
  explicit CapturedLog(std::string prefix = "", unsigned flags = 0)
      : file_(std::tmpfile()), log_(::fileno(file_.get()), std::move(prefix), flags) {}

  platform::log::LineLogger& log() { return log_; }

  std::string contents() const {
    std::string out;
    // The logger shares this file's offset. Reading from the start to the end leaves it at the
    // end, so later lines append and contents() can be called repeatedly.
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
  // Must be declared before log_, whose initializer takes the descriptor from it.
  std::unique_ptr<std::FILE, Closer> file_;
  platform::log::LineLogger log_;
};

}  // namespace pelorid::testing
