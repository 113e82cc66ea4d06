#include "platform/budget/byte_budget.h"

#include <algorithm>

namespace platform::budget {

const ErrorKind kNoRoom{"no_room"};

ByteBudget::ByteBudget(std::size_t capacity, std::chrono::milliseconds waitLimit,
                       std::string refusal)
    : capacity_(capacity), waitLimit_(waitLimit), refusal_(std::move(refusal)) {}

std::size_t ByteBudget::Held() const {
  std::lock_guard lock(mu_);
  return held_;
}

std::size_t ByteBudget::Waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

bool ByteBudget::TryTake(std::size_t bytes) {
  std::lock_guard lock(mu_);
  if (bytes > capacity_ - held_) return false;
  held_ += bytes;
  return true;
}

std::vector<std::move_only_function<void()>> ByteBudget::grantLocked() {
  std::vector<std::move_only_function<void()>> granted;
  for (auto it = waiters_.begin(); it != waiters_.end() && held_ < capacity_;) {
    const auto& [priority, bytes, ticket] = it->first;
    if (bytes > capacity_ - held_) {
      ++it;
      continue;
    }
    held_ += bytes;
    keyOf_.erase(ticket);
    granted.push_back(std::move(it->second));
    it = waiters_.erase(it);
  }
  return granted;
}

void ByteBudget::Give(std::size_t bytes, Freed freed) {
  if (bytes == 0) return;
  std::vector<std::move_only_function<void()>> granted;
  bool crossed = false;
  {
    std::lock_guard lock(mu_);
    held_ -= std::min(bytes, held_);
    if (hook_ && freed == Freed::kForGood) {
      const std::uint64_t before = givenBack_;
      givenBack_ += bytes;
      crossed = before / hookEvery_ != givenBack_ / hookEvery_;
    }
    granted = grantLocked();
  }
  for (auto& callback : granted) callback();
  if (crossed) hook_();
}

void ByteBudget::OnGivenBack(std::size_t every, std::function<void()> hook) {
  hookEvery_ = every == 0 ? 1 : every;
  hook_ = std::move(hook);
}

ByteBudget::Ticket ByteBudget::TakeOrWait(std::size_t bytes, std::size_t priority,
                                          std::move_only_function<void()> granted) {
  std::lock_guard lock(mu_);
  if (bytes <= capacity_ - held_) {
    held_ += bytes;
    return 0;
  }
  const Ticket ticket = next_++;
  const Key key{priority, bytes, ticket};
  waiters_.emplace(key, std::move(granted));
  keyOf_.emplace(ticket, key);
  return ticket;
}

bool ByteBudget::Cancel(Ticket ticket) {
  std::move_only_function<void()> dropped;
  std::lock_guard lock(mu_);
  auto found = keyOf_.find(ticket);
  if (found == keyOf_.end()) return false;
  auto waiter = waiters_.find(found->second);
  dropped = std::move(waiter->second);
  waiters_.erase(waiter);
  keyOf_.erase(found);
  return true;
}

Charge& Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::move(other.held_);
    other.held_.clear();
  }
  return *this;
}

void Charge::Adopt(std::shared_ptr<ByteBudget> budget, std::size_t bytes, Freed freed) {
  if (!budget || bytes == 0) return;
  for (Held& h : held_) {
    if (h.budget == budget && h.freed == freed) {
      h.bytes += bytes;
      return;
    }
  }
  held_.push_back(Held{std::move(budget), bytes, freed});
}

void Charge::Absorb(Charge&& other) {
  for (Held& h : other.held_) Adopt(std::move(h.budget), h.bytes, h.freed);
  other.held_.clear();
}

std::size_t Charge::HeldAgainst(const ByteBudget& budget) const {
  std::size_t bytes = 0;
  for (const Held& h : held_) {
    if (h.budget.get() == &budget) bytes += h.bytes;
  }
  return bytes;
}

void Charge::ShrinkTo(std::size_t bytes) {
  for (Held& h : held_) {
    if (h.bytes > bytes) {
      h.budget->Give(h.bytes - bytes, h.freed);
      h.bytes = bytes;
    }
  }
}

void Charge::Release() {
  auto held = std::move(held_);
  held_.clear();
  for (Held& h : held) h.budget->Give(h.bytes, h.freed);
}

}  // namespace platform::budget
