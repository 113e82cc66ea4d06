// Response bodies charged to byte budgets as they arrive: the transport's budget, where a body
// without room waits a bounded time, and a request's own bound, which refuses at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/budget/byte_budget.h"
#include "platform/url/url.h"
#include "support/fetch_fakes.h"
#include "support/fixture_server.h"
#include "support/run_sync.h"
#include "support/wait.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/outcome.h"
#include "tessaron/fetch/transport.h"

namespace tessaron {
namespace {

using namespace std::chrono_literals;
using platform::budget::ByteBudget;
using test_support::RunSync;

constexpr std::size_t kBody = 600 << 10;  // well past the transfer's 64 KiB before a reader

struct BudgetedFetcher {
  explicit BudgetedFetcher(std::size_t capacity, std::chrono::milliseconds wait = 3s)
      : budget(std::make_shared<ByteBudget>(capacity, wait, "no room in the test budget")) {
    auto transport =
        NewGuardedTransport(*AddressPolicy::Parse("127.0.0.2/32"), {}, nullptr, budget);
    EXPECT_TRUE(transport.has_value());
    auto client = NewHTTPClient(std::make_shared<const httpTransport>(*transport, "budget-test"),
                                kClientTimeout, test_support::FakeResolver({}));
    fetcher = std::make_shared<GuardedFetcher>(
        client, std::make_shared<test_support::RecordingLogger>(), 10485760);
  }

  std::expected<Fetched, platform::Error> Fetch(const std::string& path,
                                                std::shared_ptr<ByteBudget> own = nullptr) const {
    auto url = platform::url::Url::Parse(server.Origin() + path);
    EXPECT_TRUE(url.has_value());
    return RunSync(fetcher->Fetch(*std::move(url), BodyRead::kAlways, std::move(own)));
  }

  test_support::Server server{[](const test_support::Request& r) {
                                test_support::Reply reply;
                                reply.body = std::string(kBody, 'b');
                                reply.chunked = r.target.starts_with("/chunked");
                                return reply;
                              },
                              "127.0.0.2"};
  std::shared_ptr<ByteBudget> budget;
  std::shared_ptr<GuardedFetcher> fetcher;
};

std::string BodyError(const std::expected<Fetched, platform::Error>& got) {
  if (!got) return "fetch failed: " + got.error().message();
  if (!got->Body) return "no body";
  return *got->Body ? "" : got->Body->error().message();
}

TEST(BodyBudget, AKeptBodyCountsUntilItsHolderLetsItGo) {
  BudgetedFetcher s(4 << 20);
  for (const char* path : {"/plain", "/chunked"}) {
    SCOPED_TRACE(path);
    auto got = s.Fetch(path);
    ASSERT_EQ(BodyError(got), "");
    EXPECT_EQ((*got->Body)->size(), kBody);
    // Exactly the kept buffer counts: no more than the body and its spare room.
    EXPECT_GE(s.budget->Held(), kBody);
    EXPECT_LE(s.budget->Held(), kBody + kBody / 8 + 4096);
    got->Held.reset();
    EXPECT_EQ(s.budget->Held(), 0u);
  }
}

TEST(BodyBudget, ABodyWithoutRoomWaitsForItAndGetsItWhenAnotherGoes) {
  BudgetedFetcher s(1 << 20);
  auto first = s.Fetch("/first");
  ASSERT_EQ(BodyError(first), "");
  std::expected<Fetched, platform::Error> second = std::unexpected(platform::Error("not run"));
  std::thread waiter([&] { second = s.Fetch("/chunked-second"); });
  // The second body cannot fit beside the first: it waits, holding no more than it had room for.
  EXPECT_TRUE(test_support::WaitUntil([&] { return s.budget->Waiting() == 1; }));
  EXPECT_LE(s.budget->Held(), s.budget->Capacity());
  first->Held.reset();
  waiter.join();
  EXPECT_EQ(BodyError(second), "");
  second->Held.reset();
  EXPECT_EQ(s.budget->Held(), 0u);
}

TEST(BodyBudget, ABodyThatGetsNoRoomInTimeFailsAndGivesBackWhatItTook) {
  BudgetedFetcher s(1 << 20, 200ms);
  auto first = s.Fetch("/first");
  ASSERT_EQ(BodyError(first), "");
  const std::size_t firstHeld = s.budget->Held();
  for (const char* path : {"/plain", "/chunked"}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    auto got = s.Fetch(path);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(BodyError(got), "no room in the test budget");
    ASSERT_TRUE(got && got->Body && !*got->Body);
    EXPECT_EQ(FetchOutcomeOf(got), FetchOutcome::kOverBudget);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 3s) << "the wait is bounded by the budget, not by the 5 s time limit";
    EXPECT_EQ(s.budget->Held(), firstHeld);
    EXPECT_EQ(s.budget->Waiting(), 0u);
  }
}

TEST(BodyBudget, TheRequestsOwnBoundRefusesAtOnce) {
  BudgetedFetcher s(16 << 20);
  for (const char* path : {"/plain", "/chunked"}) {
    SCOPED_TRACE(path);
    auto own = std::make_shared<ByteBudget>(256 << 10, 0ms, "past the discovery's bound");
    const auto start = std::chrono::steady_clock::now();
    auto got = s.Fetch(path, own);
    EXPECT_EQ(BodyError(got), "past the discovery's bound");
    EXPECT_EQ(FetchOutcomeOf(got), FetchOutcome::kOverBudget);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(own->Held(), 0u);
    EXPECT_EQ(s.budget->Held(), 0u);
  }
}

}  // namespace
}  // namespace tessaron
