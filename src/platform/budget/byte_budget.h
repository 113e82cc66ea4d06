#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/error/error.h"

namespace platform::budget {

// The kind of the error of a holder that found no room in a budget (see ByteBudget::Refusal).
extern const ErrorKind kNoRoom;

// What bytes given back to a budget stood for, as the hook of ByteBudget::OnGivenBack sees it.
enum class Freed {
  // Memory the holder freed for good, such as the buffer of a body: counted.
  kForGood,
  // Room for a fixed cost that the holders that follow take again at once, such as what a
  // transfer costs besides its body: not counted, since the memory behind it is reused.
  kReused,
};

// A bound on the bytes that many holders keep at once, such as the bodies of every transfer in
// flight. Holders take bytes before they allocate them and give them back when they free them.
// A holder that finds no room may wait for it: waiters are served as bytes come back, in order
// of the priority they give (lower first: the bytes that their holder already has, so that a
// holder with little is not held up behind one with much), then of size, then of arrival; each
// that fits is served. Safe for concurrent use.
class ByteBudget {
 public:
  // `capacity` bytes; waiters are meant to give up after `waitLimit`; a holder that gives up or is
  // refused fails with `refusal` (of kind kNoRoom).
  ByteBudget(std::size_t capacity, std::chrono::milliseconds waitLimit, std::string refusal);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  std::size_t Capacity() const { return capacity_; }
  // How long a holder may wait for room before it gives up; enforcing it is the holder's part.
  std::chrono::milliseconds WaitLimit() const { return waitLimit_; }
  // The error of a holder that found no room.
  Error Refusal() const { return Error(refusal_, kNoRoom); }
  // Bytes taken and not yet given back.
  std::size_t Held() const;
  // Requests waiting for room.
  std::size_t Waiting() const;

  // Takes `bytes` when they fit now, without waiting; false otherwise.
  bool TryTake(std::size_t bytes);
  // Gives back `bytes` taken earlier, then serves the waiters that now fit, in their order; their
  // callbacks run on this thread before Give returns, after the budget's lock is released.
  void Give(std::size_t bytes, Freed freed = Freed::kForGood);

  using Ticket = std::uint64_t;
  // Takes `bytes` at once if they fit (returns 0), else queues the request and returns its
  // ticket: once the bytes have been taken on the waiter's behalf, `granted` runs exactly once,
  // on the thread that gave bytes back. It must be quick and must not call into the budget. A
  // request larger than the capacity is queued too, and only Cancel ends it.
  Ticket TakeOrWait(std::size_t bytes, std::size_t priority,
                    std::move_only_function<void()> granted);
  // Calls `hook` each time another `every` bytes (> 0) have been given back in all (as
  // Freed::kForGood), on the thread that gave them back, after the budget's lock is released; it
  // must be quick. For
  // whoever frees what the holders gave back for good (an allocator that keeps freed memory).
  // Set it before the budget is shared: it is not safe to set concurrently with any use.
  void OnGivenBack(std::size_t every, std::function<void()> hook);

  // Withdraws a waiting request: true when it was still waiting (its callback never runs);
  // false when it was granted already (the bytes are the waiter's, its callback has run or is
  // running) or never queued.
  bool Cancel(Ticket ticket);

 private:
  // Takes the waiters that fit now off the queue, in their order; under mu_.
  std::vector<std::move_only_function<void()>> grantLocked();

  const std::size_t capacity_;
  const std::chrono::milliseconds waitLimit_;
  const std::string refusal_;
  mutable std::mutex mu_;
  std::size_t held_ = 0;
  std::uint64_t givenBack_ = 0;  // in all
  std::size_t hookEvery_ = 0;
  std::function<void()> hook_;
  Ticket next_ = 1;
  // Waiters by (priority, bytes, ticket).
  using Key = std::tuple<std::size_t, std::size_t, Ticket>;
  std::map<Key, std::move_only_function<void()>> waiters_;
  std::map<Ticket, Key> keyOf_;
};

// Bytes held against one or more budgets, given back when the charge is released or destroyed.
// Move-only; not safe for concurrent use.
class Charge {
 public:
  Charge() = default;
  Charge(Charge&& other) noexcept : held_(std::move(other.held_)) { other.held_.clear(); }
  Charge& operator=(Charge&& other) noexcept;
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge() { Release(); }

  // Makes `bytes`, already taken from `budget`, part of this charge; they are given back as
  // `freed` says.
  void Adopt(std::shared_ptr<ByteBudget> budget, std::size_t bytes, Freed freed = Freed::kForGood);
  // Moves everything `other` holds into this charge.
  void Absorb(Charge&& other);
  // Bytes held against `budget`.
  std::size_t HeldAgainst(const ByteBudget& budget) const;
  // Gives back what the charge holds against each budget beyond `bytes` (for each way of giving
  // back).
  void ShrinkTo(std::size_t bytes);
  // Gives everything back.
  void Release();

 private:
  struct Held {
    std::shared_ptr<ByteBudget> budget;
    std::size_t bytes;
    Freed freed;
  };
  std::vector<Held> held_;
};

}  // namespace platform::budget
