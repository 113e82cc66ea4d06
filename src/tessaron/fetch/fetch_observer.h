#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/curl/response.h"
#include "tessaron/fetch/outcome.h"

namespace tessaron {

// Told how each fetch of a client ended, once per fetch, from any thread; must be safe for
// concurrent calls and quick (it runs on the fetch's thread).
using FetchObserver = std::function<void(FetchOutcome)>;

namespace fetch_internal {

// The outcome of a fetch whose response has arrived but whose body may still be read. Reported
// once: by Report, or, when the response is dropped unread, as its status says. Move-only; a
// moved-from one reports nothing.
class PendingOutcome final : public platform::curl::ResponseAttachment {
 public:
  PendingOutcome() = default;
  PendingOutcome(std::shared_ptr<const FetchObserver> observer, int statusCode)
      : observer_(std::move(observer)), statusCode_(statusCode) {}
  PendingOutcome(PendingOutcome&& other) noexcept
      : observer_(std::exchange(other.observer_, nullptr)), statusCode_(other.statusCode_) {}
  PendingOutcome& operator=(PendingOutcome&& other) noexcept {
    if (this != &other) {
      Report(FetchOutcomeOf(statusCode_));
      observer_ = std::exchange(other.observer_, nullptr);
      statusCode_ = other.statusCode_;
    }
    return *this;
  }
  PendingOutcome(const PendingOutcome&) = delete;
  PendingOutcome& operator=(const PendingOutcome&) = delete;
  ~PendingOutcome() override { Report(FetchOutcomeOf(statusCode_)); }

  int StatusCode() const { return statusCode_; }

  // Reports `outcome` unless something was reported already.
  void Report(FetchOutcome outcome) {
    if (auto observer = std::exchange(observer_, nullptr); observer && *observer) {
      (*observer)(outcome);
    }
  }

 private:
  std::shared_ptr<const FetchObserver> observer_;
  int statusCode_ = 0;
};

}  // namespace fetch_internal
}  // namespace tessaron
