#include "platform/budget/byte_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform::budget {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<ByteBudget> Budget(std::size_t capacity) {
  return std::make_shared<ByteBudget>(capacity, 1s, "no room");
}

TEST(ByteBudget, TakesWhatFitsAndServesWaitersSmallestFirstAsBytesComeBack) {
  auto budget = Budget(100);
  ASSERT_TRUE(budget->TryTake(90));
  EXPECT_FALSE(budget->TryTake(11)) << "past the capacity";
  std::vector<std::string> order;
  const auto big = budget->TakeOrWait(60, 0, [&] { order.push_back("big"); });
  // A holder that has much already waits behind the others, whatever its size.
  (void)budget->TakeOrWait(11, 50, [&] { order.push_back("rich"); });
  const auto small = budget->TakeOrWait(20, 0, [&] { order.push_back("small"); });
  (void)budget->TakeOrWait(20, 0, [&] { order.push_back("small2"); });
  EXPECT_NE(big, 0u);
  EXPECT_NE(small, 0u);
  EXPECT_EQ(budget->Waiting(), 4u);

  // 10 free + 30 back: the two small ones fit (oldest first), the big one waits on, the rich
  // one takes what is left.
  budget->Give(41);
  EXPECT_EQ(order, (std::vector<std::string>{"small", "small2", "rich"}));
  EXPECT_EQ(budget->Held(), 100u);
  EXPECT_FALSE(budget->Cancel(small)) << "granted already";

  budget->Give(60);
  EXPECT_EQ(order.back(), "big");
  EXPECT_EQ(budget->Held(), 100u);
  EXPECT_EQ(budget->Waiting(), 0u);

  // Room at once: no ticket, no callback.
  budget->Give(100);
  EXPECT_EQ(budget->TakeOrWait(40, 0, [&] { order.push_back("never"); }), 0u);
  EXPECT_EQ(budget->Held(), 40u);
  EXPECT_EQ(order.size(), 4u);
}

// The hook that returns freed memory to the system: once per `every` bytes given back in all,
// outside the budget's lock (it may look at the budget), never for bytes only taken.
TEST(ByteBudget, TellsOfEveryStepOfBytesGivenBack) {
  auto budget = Budget(1000);
  std::vector<std::size_t> heldAtCall;
  budget->OnGivenBack(100, [&] { heldAtCall.push_back(budget->Held()); });
  ASSERT_TRUE(budget->TryTake(1000));
  budget->Give(60);
  EXPECT_TRUE(heldAtCall.empty());
  budget->Give(60);   // 120 in all: the first step
  budget->Give(250);  // 370: two more steps, told once
  budget->Give(30);   // 400: the fourth
  EXPECT_EQ(heldAtCall, (std::vector<std::size_t>{880, 630, 600}));
  ASSERT_TRUE(budget->TryTake(400));
  EXPECT_EQ(heldAtCall.size(), 3u);
}

// Room for a fixed cost that the next holders reuse (Freed::kReused) is given back like any
// other but does not count towards the hook, given back directly or by a charge.
TEST(ByteBudget, RoomThatIsReusedIsNotCountedForTheHook) {
  auto budget = Budget(1000);
  int calls = 0;
  budget->OnGivenBack(100, [&] { ++calls; });
  ASSERT_TRUE(budget->TryTake(1000));
  budget->Give(150, Freed::kReused);
  EXPECT_EQ(budget->Held(), 850u);
  EXPECT_EQ(calls, 0);
  {
    Charge charge;
    charge.Adopt(budget, 300, Freed::kReused);
    charge.Adopt(budget, 50);
    EXPECT_EQ(charge.HeldAgainst(*budget), 350u);
    charge.ShrinkTo(40);  // 260 reused and 10 for good back
    EXPECT_EQ(budget->Held(), 580u);
    EXPECT_EQ(calls, 0);
  }
  // 40 reused and 40 for good back: 50 counted in all.
  EXPECT_EQ(budget->Held(), 500u);
  EXPECT_EQ(calls, 0);
  budget->Give(50);  // 100 counted
  EXPECT_EQ(calls, 1);
}

TEST(ByteBudget, ACancelledWaiterIsNeverCalledAndTakesNothing) {
  auto budget = Budget(10);
  ASSERT_TRUE(budget->TryTake(10));
  bool called = false;
  const auto ticket = budget->TakeOrWait(5, 0, [&] { called = true; });
  EXPECT_TRUE(budget->Cancel(ticket));
  EXPECT_FALSE(budget->Cancel(ticket));
  budget->Give(10);
  EXPECT_FALSE(called);
  EXPECT_EQ(budget->Held(), 0u);
  // Larger than the whole budget: it waits until cancelled, never granted.
  const auto huge = budget->TakeOrWait(11, 0, [&] { called = true; });
  budget->Give(0);
  EXPECT_TRUE(budget->Cancel(huge));
  EXPECT_FALSE(called);
  EXPECT_EQ(budget->Refusal().message(), "no room");
  EXPECT_TRUE(budget->Refusal().Is(kNoRoom));
}

TEST(Charge, GivesBackWhatItHoldsOnEveryBudgetWhenReleasedShrunkOrMoved) {
  auto global = Budget(1000);
  auto account = Budget(100);
  {
    Charge charge;
    ASSERT_TRUE(global->TryTake(80));
    ASSERT_TRUE(account->TryTake(80));
    charge.Adopt(global, 80);
    charge.Adopt(account, 80);
    charge.ShrinkTo(50);
    EXPECT_EQ(global->Held(), 50u);
    EXPECT_EQ(account->Held(), 50u);
    EXPECT_EQ(charge.HeldAgainst(*account), 50u);

    Charge moved = std::move(charge);
    Charge other;
    ASSERT_TRUE(global->TryTake(7));
    other.Adopt(global, 7);
    moved.Absorb(std::move(other));
    EXPECT_EQ(moved.HeldAgainst(*global), 57u);
    EXPECT_EQ(global->Held(), 57u);
  }
  EXPECT_EQ(global->Held(), 0u);
  EXPECT_EQ(account->Held(), 0u);
}

TEST(ByteBudget, ManyThreadsTakingWaitingAndGivingNeverPassTheCapacity) {
  auto budget = Budget(1 << 16);
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::size_t n = 1 + static_cast<std::size_t>((i * 7919 + t * 104729) % 20000);
        std::atomic<bool> granted{false};
        auto ticket = budget->TakeOrWait(n, 0, [&] { granted = true; });
        if (ticket != 0 && !granted && budget->Cancel(ticket)) continue;
        while (!granted && ticket != 0) std::this_thread::yield();
        if (budget->Held() > budget->Capacity()) over = true;
        budget->Give(n);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(budget->Held(), 0u);
  EXPECT_EQ(budget->Waiting(), 0u);
}

}  // namespace
}  // namespace platform::budget
