// The pool keeps serving when its helpers die or are killed, refuses work past its queue, and
// keeps SVG out of helpers started without it.

#include <gtest/gtest.h>
#include <signal.h>

#include "pool_fixture.h"
#include "support/render_sources.h"
#include "support/wait.h"

namespace render {
namespace {

using namespace test_support;

// Many turbulence filters over the whole canvas: seconds of CPU in a few kilobytes.
std::string SlowSvg() {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><defs><filter "
      "id=\"f\"><feTurbulence baseFrequency=\"0.9\" numOctaves=\"10\"/></filter></defs>";
  for (int i = 0; i < 2000; ++i) svg += "<rect width=\"64\" height=\"64\" filter=\"url(#f)\"/>";
  return svg + "</svg>";
}

TEST(Supervision, AKilledHelperIsReplacedAndOnlyItsJobFails) {
  auto pool = StartPool(HelperOptions(2, std::chrono::seconds(20)));
  ASSERT_NE(pool, nullptr);
  const std::vector<int> first = pool->HelperPids();
  ASSERT_EQ(first.size(), 2u);
  for (int pid : first) kill(pid, SIGKILL);
  // Each dead helper costs at most the job that finds it dead; then new ones serve.
  int faults = 0;
  for (int i = 0; i < 6; ++i) {
    auto got = RenderOnce(*pool, SolidPng(8, 8, kRed), Job{.size = 16});
    if (!got) {
      EXPECT_TRUE(got.error().Is(kHelperFault)) << got.error().message();
      ++faults;
    }
  }
  EXPECT_LE(faults, 2);
  auto got = RenderOnce(*pool, SolidPng(8, 8, kRed), Job{.size = 16});
  EXPECT_TRUE(got.has_value()) << got.error().message();
  // A replacement starts after the job that found its helper dead has been answered.
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return pool->Stats().restarts >= faults && pool->HelperPids().size() == 2; }));
  for (int pid : pool->HelperPids()) {
    EXPECT_NE(pid, first[0]);
    EXPECT_NE(pid, first[1]);
  }
}

TEST(Supervision, TheDeadlineKillsARunawayAndTheNextJobIsServed) {
  // Long enough for a quick render in a sanitizer build, far too short for the slow one.
  auto pool = StartPool(HelperOptions(1, std::chrono::milliseconds(1000)));
  ASSERT_NE(pool, nullptr);
  auto slow = RenderOnce(*pool, SlowSvg(), Job{.size = 64, .kind = SourceKind::kSvg});
  ASSERT_FALSE(slow.has_value());
  EXPECT_TRUE(slow.error().Is(kHelperFault));
  EXPECT_EQ(slow.error().message(), "render: took too long");
  EXPECT_EQ(pool->Stats().timeouts, 1);
  auto next = RenderOnce(*pool, SolidPng(8, 8, kBlue), Job{.size = 16});
  EXPECT_TRUE(next.has_value()) << next.error().message();
}

TEST(Supervision, AFullQueueRefusesAtOnce) {
  PoolOptions options = HelperOptions(1, std::chrono::milliseconds(500));
  options.maxQueued = 2;
  auto pool = StartPool(options);
  ASSERT_NE(pool, nullptr);
  std::vector<std::pair<std::string, Job>> jobs(
      8, {SlowSvg(), Job{.size = 64, .kind = SourceKind::kSvg}});
  const Batch batch = RenderAtOnce(*pool, jobs);
  int busy = 0;
  for (const Result& r : batch.results) {
    ASSERT_FALSE(r.has_value());
    if (r.error().Is(kRenderBusy)) {
      ++busy;
    } else {
      EXPECT_EQ(r.error().message(), "render: took too long");
    }
  }
  // Two waiting, and one more when the helper took the first before the others arrived; the
  // rest are refused before they queue.
  EXPECT_GE(busy, 5);
  EXPECT_LE(busy, 6);
  EXPECT_EQ(pool->Stats().refused, busy);
}

TEST(Supervision, HelpersWithoutSvgRefuseIt) {
  PoolOptions options = HelperOptions(1, std::chrono::seconds(20));
  options.svg = false;
  auto pool = StartPool(options);
  ASSERT_NE(pool, nullptr);
  auto svg = RenderOnce(*pool, SolidSvg(10, 10, kRed), Job{.size = 16, .kind = SourceKind::kSvg});
  ASSERT_FALSE(svg.has_value());
  EXPECT_FALSE(svg.error().Is(kHelperFault));
  auto png = RenderOnce(*pool, SolidPng(8, 8, kRed), Job{.size = 16});
  EXPECT_TRUE(png.has_value()) << png.error().message();
}

TEST(Supervision, AMissingHelperFailsStart) {
  PoolOptions options = HelperOptions(1, std::chrono::seconds(1));
  options.helper = "/nonexistent/pelorid-render";
  auto pool = RenderPool::Start(options);
  ASSERT_FALSE(pool.has_value());
  EXPECT_NE(pool.error().message().find("/nonexistent/pelorid-render"), std::string::npos);
}

}  // namespace
}  // namespace render
