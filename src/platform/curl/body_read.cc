#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "platform/curl/body_internal.h"

namespace platform::curl {

template <typename Ready>
boost::asio::awaitable<void> Body::WaitUntil(Ready ready) {
  auto wait = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      [this, ready](auto handler) {
        auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        auto wake = [handler = std::move(handler), work = std::move(work)]() mutable {
          auto ex = work.get_executor();
          boost::asio::post(ex, [handler = std::move(handler), work = std::move(work)]() mutable {
            std::move(handler)();
          });
        };
        std::unique_lock lock(mu_);
        if (ready(*this)) {
          lock.unlock();
          wake();
          return;
        }
        waiter_ = std::move(wake);
      },
      boost::asio::use_awaitable);
  co_await std::move(wait);
  // The engine thread may still be inside the wake that resumed us, holding copies of our
  // executor, which may refer to our io_context (a strand does). Once past the gate, the
  // engine refers to nothing of ours, and whoever owns our io_context may end it as soon as
  // we have finished.
  std::lock_guard passed(wakeGate_);
}

void Body::WakeLocked(std::unique_lock<std::mutex>& lock) {
  std::move_only_function<void()> wake = std::move(waiter_);
  waiter_ = nullptr;
  lock.unlock();
  if (!wake) return;
  std::lock_guard gate(wakeGate_);
  wake();
  wake = nullptr;
}

boost::asio::awaitable<std::expected<void, Error>> Body::AwaitHeaders(Response& out) {
  co_await WaitUntil([](const Body& b) { return b.headersDone_ || b.phase_ == Phase::kDone; });
  std::lock_guard lock(mu_);
  if (!headersDone_) co_return std::unexpected(error_.value_or(Error("no response")));
  out.StatusCode = status_;
  out.Header = fields_;
  out.ContentLength = contentLength_;
  if (request_.Reading()) out.URL = *request_.Reading();
  co_return std::expected<void, Error>();
}

boost::asio::awaitable<std::expected<std::string, Error>> Body::ReadAll(std::size_t limit,
                                                                        budget::Charge* held) {
  bool resume = false;
  bool capped = false;
  std::optional<Error> failed;
  {
    std::lock_guard lock(mu_);
    if (closed_) co_return std::unexpected(Error("http: read on closed response body"));
    collecting_ = true;
    limit_ = limit;
    // Compressed bytes taken before the reader came, decoded now that there is room.
    if (!pendingIn_.empty() && !DecodePendingLocked()) {
      failed = writeError_.value_or(Error(kOutOfMemory));
    } else if (capped_ || buf_.size() >= limit_) {
      if (buf_.size() > limit_) buf_.resize(limit_);
      capped_ = capped = true;
    } else if (phase_ != Phase::kDone) {
      // The buffer grows as the body arrives (OnWrite): reserving the cap, or an announced
      // length, up front would let many slow bodies claim address space they never fill. A
      // body waiting for room in its budget stays paused until it gets it.
      resume = paused_ && !waitingRoom_;
      if (resume) paused_ = false;
    }
  }
  if (failed) {
    Close();
    co_return std::unexpected(*failed);
  }
  if (capped) {
    Close();  // nothing more is wanted
  } else if (resume) {
    if (auto engine = engine_.lock()) engine->Unpause(shared_from_this());
  }
  co_await WaitUntil([](const Body& b) { return b.phase_ == Phase::kDone || b.capped_; });
  std::string out;
  budget::Charge charge;
  {
    std::lock_guard lock(mu_);
    if (!capped_ && error_) co_return std::unexpected(*error_);
    if (!capped_ && gzip_ && !gzip_->AtMemberEnd()) {
      co_return std::unexpected(Error("gzip: unexpected end of compressed data"));
    }
    out = std::move(buf_);
    buf_ = std::string();
    charge.Adopt(shared_, std::exchange(sharedHeld_, 0));
    charge.Adopt(own_, std::exchange(ownHeld_, 0));
  }
  Close();
  // Growth by doubling may leave up to half the room unused; a body kept for long (icons
  // are cached) gives it back. shrink_to_fit keeps the buffer when it cannot allocate.
  if (out.capacity() - out.size() > out.size() / 8 + 4096) out.shrink_to_fit();
  charge.ShrinkTo(out.capacity());
  if (held) *held = std::move(charge);
  co_return out;
}

}  // namespace platform::curl
