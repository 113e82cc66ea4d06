#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Where an error came from, for callers that branch on it. A kind is a named object with static
// storage; errors refer to it by address, so two kinds never compare equal by accident.
struct ErrorKind {
  std::string_view name;
};

// An error as a value: the message a caller may show, the error it wraps, if any, and the kind
// it was made with, if any. Callers never parse the message; they branch on where the error came
// from with Is().
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // An error of `kind`, which must outlive every copy of the error (a static object).
  Error(std::string message, const ErrorKind& kind) : message_(std::move(message)), kind_(&kind) {}

  // Wraps `cause`: the message becomes `context` followed by ": " and the cause's message.
  static Error Wrap(std::string_view context, Error cause) {
    Error e(std::string(context) + ": " + cause.message_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // The kind this error was made with, or nullptr; a wrapper has none of its own.
  const ErrorKind* kind() const { return kind_; }

  // True when this error or any error it wraps was made with `kind`.
  bool Is(const ErrorKind& kind) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->kind_ == &kind) return true;
    }
    return false;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  const ErrorKind* kind_ = nullptr;
};

}  // namespace platform
