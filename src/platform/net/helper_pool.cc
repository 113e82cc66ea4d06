#include "platform/net/helper_pool.h"

#include <thread>

namespace platform::net {

std::size_t HelperPool::ThreadCount() const {
  std::lock_guard lock(mu_);
  return threads_;
}

void HelperPool::Submit(std::move_only_function<void()> job) {
  std::unique_lock lock(mu_);
  jobs_.push_back(std::move(job));
  // Idle threads take queued jobs in turn; start a thread only when they are too few.
  if (idleThreads_ >= jobs_.size() || threads_ >= maxThreads_) {
    lock.unlock();
    cv_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  // Detached: the thread keeps the pool alive and leaves on its own once idle.
  std::thread([self = shared_from_this()] { self->Work(); }).detach();
}

void HelperPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    while (jobs_.empty()) {
      ++idleThreads_;
      bool got = cv_.wait_for(lock, idle_, [this] { return !jobs_.empty(); });
      --idleThreads_;
      if (!got) {
        --threads_;
        return;
      }
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job holds before waiting again
    lock.lock();
  }
}

}  // namespace platform::net
