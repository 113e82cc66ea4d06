// A corpus of hostile inputs: each is answered (an image of the asked size or an error) within
// the deadline, the helper is replaced when it died, no request leaves the helper, the
// service's own memory does not grow, and other renders go on meanwhile.

#include <gtest/gtest.h>

#include "pool_fixture.h"
#include "support/fixture_server.h"
#include "support/hostile_corpus.h"
#include "support/render_sources.h"
#include "support/wait.h"

namespace render {
namespace {

using namespace test_support;

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test_support::Server>([](const test_support::Request&) {
      return test_support::Reply{.status = 200, .body = "<svg/>"};
    });
    pool_ = StartPool(HelperOptions(2, kDeadline));
    ASSERT_NE(pool_, nullptr);
  }

  static constexpr std::chrono::milliseconds kDeadline{1000};
  std::unique_ptr<test_support::Server> server_;
  std::unique_ptr<RenderPool> pool_;
};

TEST_F(HostileInput, EachIsAnsweredWithinTheBoundsAndNothingLeaves) {
  const std::vector<HostileSource> corpus = HostileCorpus(server_->Origin());
  // Once to reach a steady state (allocator pools, the pool's buffers), then measured.
  std::int64_t before = 0;
  for (int round = 0; round < 3; ++round) {
    if (round == 1) before = ResidentBytes();
    for (const HostileSource& h : corpus) {
      SCOPED_TRACE(h.name);
      const auto faults = pool_->Stats().faults;
      auto got = RenderOnce(*pool_, h.bytes, Job{.size = 64, .kind = h.kind});
      if (got) {
        EXPECT_EQ(got->width, 64);
        auto pixels = DecodeAnswer(*got, Output::kPng);
        EXPECT_TRUE(pixels.has_value()) << pixels.error();
      } else {
        EXPECT_TRUE(got.error().message().starts_with("render: ")) << got.error().message();
        // A helper that died took only this job; the pool has replaced it.
        if (got.error().Is(kHelperFault)) {
          EXPECT_EQ(pool_->Stats().faults, faults + 1);
        }
      }
    }
  }
  // The sources themselves are megabytes; the service keeps none of them.
  EXPECT_LT(ResidentBytes() - before, std::int64_t{48} << 20);
  EXPECT_EQ(server_->Connections(), 0) << "a helper reached the network";
  // A helper stopped by the last jobs may still be starting again (slowly under sanitizers).
  EXPECT_TRUE(
      WaitUntil([&] { return pool_->HelperPids().size() == 2u; }, std::chrono::seconds(20)));
  auto fine = RenderOnce(*pool_, SolidPng(8, 8, kGreen), Job{.size = 16});
  EXPECT_TRUE(fine.has_value()) << fine.error().message();
}

TEST_F(HostileInput, OtherRendersAreServedMeanwhile) {
  const std::vector<HostileSource> corpus = HostileCorpus(server_->Origin());
  const HostileSource& slow = corpus[4];
  ASSERT_EQ(slow.name, "CPU-heavy filters");
  std::vector<std::pair<std::string, Job>> jobs = {
      {slow.bytes, Job{.size = 64, .kind = SourceKind::kSvg}}};
  for (int i = 0; i < 5; ++i) jobs.push_back({SolidPng(32, 32, kBlue), Job{.size = 32}});
  const Batch batch = RenderAtOnce(*pool_, jobs);
  ASSERT_FALSE(batch.results[0].has_value());
  EXPECT_EQ(batch.results[0].error().message(), "render: took too long");
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    EXPECT_TRUE(batch.results[i].has_value()) << batch.results[i].error().message();
  }
  // The runaway held one helper while the other served the quick jobs.
  EXPECT_NE(batch.finished.front(), 0u);
}

}  // namespace
}  // namespace render
