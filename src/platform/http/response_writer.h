#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <system_error>

#include "platform/http/header.h"

namespace platform::http {

// The answer to one request, as a handler writes it.
//
// Headers set before the status is sent go out with it. `WriteHeader` sends the status; only the
// first final status (200 and up) counts, and a 1xx one alone answers as 200. The first `Write`
// sends status 200 when none was sent. A handler that writes nothing answers 200 with an empty
// body. Belongs to one request; not safe for concurrent use.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // The headers that will be sent with the status.
  virtual Header& header() = 0;
  virtual void WriteHeader(int code) = 0;
  // Appends body bytes. Returns the count accepted, or an error when the status forbids a body
  // (1xx, 204, 304) or the connection is gone.
  virtual std::expected<std::size_t, std::error_code> Write(std::string_view bytes) = 0;

  // Gives up on the request: nothing is answered and the connection is closed. Layers around
  // the handler see `aborted()` and leave no trace of the request.
  virtual void Abort() = 0;
  virtual bool aborted() const = 0;
};

// Forwards every call to another writer; wrappers override what they observe.
class ResponseWriterWrapper : public ResponseWriter {
 public:
  explicit ResponseWriterWrapper(ResponseWriter& inner) : inner_(inner) {}

  Header& header() override { return inner_.header(); }
  void WriteHeader(int code) override { inner_.WriteHeader(code); }
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override {
    return inner_.Write(bytes);
  }
  void Abort() override { inner_.Abort(); }
  bool aborted() const override { return inner_.aborted(); }

 protected:
  ResponseWriter& inner() { return inner_; }

 private:
  ResponseWriter& inner_;
};

// Remembers the status sent through it: the code of the last WriteHeader, or 200 once a body
// is written first; 0 while neither has happened.
class StatusRecorder : public ResponseWriterWrapper {
 public:
  using ResponseWriterWrapper::ResponseWriterWrapper;

  void WriteHeader(int code) override {
    status_ = code;
    ResponseWriterWrapper::WriteHeader(code);
  }
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override {
    if (status_ == 0) status_ = 200;
    return ResponseWriterWrapper::Write(bytes);
  }

  int status() const { return status_; }

 private:
  int status_ = 0;
};

}  // namespace platform::http
