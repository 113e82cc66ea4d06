#pragma once

#include <memory>
#include <string>
#include <utility>

namespace platform {

// An error as a value: the message a caller may show, and the error it wraps, if any.
// Callers never parse the message; they branch on where the error came from.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Wraps `cause`: the message becomes `context` followed by ": " and the cause's message.
  static Error Wrap(std::string_view context, Error cause) {
    Error e(std::string(context) + ": " + cause.message_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

}  // namespace platform
