#include "render/protocol/wire.h"

#include <gtest/gtest.h>

namespace render::wire {
namespace {

std::string Payload(const std::string& frame) { return frame.substr(kHeaderBytes); }

TEST(Wire, JobRoundTrip) {
  const Job job{
      .size = 300, .output = Output::kWebp, .theme = Theme::kLight, .kind = SourceKind::kSvg};
  auto header = EncodeJobHeader(job, 5);
  ASSERT_TRUE(header.has_value());
  const std::string frame = *header + "<svg>";
  auto length = PayloadLength(frame.substr(0, kHeaderBytes), kMaxJobPayload);
  ASSERT_TRUE(length.has_value());
  EXPECT_EQ(*length, frame.size() - kHeaderBytes);
  const std::string payload = Payload(frame);
  auto view = DecodeJob(payload);
  ASSERT_TRUE(view.has_value()) << view.error().message();
  EXPECT_EQ(view->job, job);
  EXPECT_EQ(view->source, "<svg>");
}

TEST(Wire, JobsTheProtocolCannotCarryAreRefusedBeforeSending) {
  EXPECT_FALSE(EncodeJobHeader(Job{.size = 0}, 10).has_value());
  EXPECT_FALSE(EncodeJobHeader(Job{.size = kMaxEdge + 1}, 10).has_value());
  EXPECT_FALSE(EncodeJobHeader(Job{.size = 64}, 0).has_value());
  EXPECT_FALSE(EncodeJobHeader(Job{.size = 64}, kMaxSourceBytes + 1).has_value());
  EXPECT_TRUE(EncodeJobHeader(Job{.size = 64}, kMaxSourceBytes).has_value());
}

// Each malformed job payload is refused as a bad frame, so a helper never acts on it.
TEST(Wire, MalformedJobsAreBadFrames) {
  const std::string good = Payload(*EncodeJobHeader(Job{.size = 64}, 1) + "x");
  auto with = [&](std::size_t at, char byte) {
    std::string p = good;
    p[at] = byte;
    return p;
  };
  struct {
    const char* name;
    std::string payload;
  } cases[] = {
      {"empty", ""},
      {"no source", good.substr(0, kJobPrefixBytes)},
      {"version", with(0, 2)},
      {"size zero", good.substr(0, 1) + std::string("\0\0", 2) + good.substr(3)},
      {"size too large", good.substr(0, 1) + "\xff\xff" + good.substr(3)},
      {"output", with(3, 2)},
      {"theme", with(4, 3)},
      {"kind", with(5, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = DecodeJob(c.payload);
    ASSERT_FALSE(view.has_value());
    EXPECT_TRUE(view.error().Is(kBadFrame));
  }
}

TEST(Wire, LengthsAreCheckedAgainstTheirBound) {
  EXPECT_FALSE(PayloadLength(std::string("\0\0\0\0", 4), 100).has_value());
  EXPECT_FALSE(PayloadLength(std::string("\x65\0\0\0", 4), 100).has_value());
  EXPECT_EQ(PayloadLength(std::string("\x64\0\0\0", 4), 100).value(), 100u);
  EXPECT_FALSE(PayloadLength("\xff\xff\xff", 100).has_value());
  EXPECT_FALSE(PayloadLength(std::string("\xff\xff\xff\xff", 4), kMaxReplyPayload).has_value());
}

TEST(Wire, RepliesRoundTripAndErrorsAreCut) {
  const Rendered image{"\x89PNG...", "image/png", 64, 64};
  auto back = DecodeReply(Payload(EncodeReply(image)));
  ASSERT_TRUE(back.has_value());
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, image);

  const std::string long_message = "render: " + std::string(5000, 'x');
  back = DecodeReply(Payload(EncodeReply(std::unexpected(platform::Error(long_message)))));
  ASSERT_TRUE(back.has_value());
  ASSERT_FALSE(back->has_value());
  EXPECT_EQ(back->error().message(), long_message.substr(0, kMaxMessageBytes));
}

TEST(Wire, MalformedRepliesAreBadFrames) {
  const std::string good = Payload(EncodeReply(Rendered{"data", "image/webp", 16, 16}));
  std::string cases[] = {
      "",
      "\x02rest",
      good.substr(0, kReplyPrefixBytes),
      std::string("\0", 1) + std::string("\0\0", 2) + good.substr(3),
      good.substr(0, 5) + "\x07" + good.substr(6),
      std::string("\x01", 1),
      "\x01" + std::string(kMaxMessageBytes + 1, 'x'),
  };
  for (const auto& c : cases) {
    auto back = DecodeReply(c);
    ASSERT_FALSE(back.has_value()) << testing::PrintToString(c);
    EXPECT_TRUE(back.error().Is(kBadFrame));
  }
}

}  // namespace
}  // namespace render::wire
