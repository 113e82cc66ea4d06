// A corpus of hostile inputs: each is answered (an image of the asked size or an error) within
// the deadline, the helper is replaced when it died, no request leaves the helper, the
// service's own memory does not grow, and other renders go on meanwhile.

#include <gtest/gtest.h>
#include <zlib.h>

#include "pool_fixture.h"
#include "sources.h"
#include "support/fixture_server.h"
#include "support/image_builder.h"

namespace render {
namespace {

using namespace test_support;

std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A PNG that declares `width` x `height` and carries `rows` of zero bytes, deflated.
std::string DeflatedPng(std::uint32_t width, std::uint32_t height, std::size_t raw_bytes) {
  std::string raw(raw_bytes, '\0');
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  z.resize(size);
  const std::string ihdr = test_support::Be32(width) + test_support::Be32(height) +
                           std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n") + test_support::PngChunk("IHDR", ihdr) +
         test_support::PngChunk("IDAT", z) + test_support::PngChunk("IEND", "");
}

struct Hostile {
  std::string name;
  std::string bytes;
  SourceKind kind;
};

std::vector<Hostile> Corpus(const std::string& origin) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">";
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'k'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " \"" +
              Repeat(std::string("&") + char(c - 1) + ";", 10) + "\">";
  }
  laughs += "]>" + svg + "<text y=\"20\">&k;</text></svg>";
  const std::string nested = svg + Repeat("<g>", 200000) + "<rect width=\"9\" height=\"9\"/>" +
                             Repeat("</g>", 200000) + "</svg>";
  const std::string million = svg + Repeat("<a/>", 1000000) + "</svg>";
  std::string blur = svg +
                     "<defs><filter id=\"f\" x=\"-100000%\" y=\"-100000%\" width=\"200000%\" "
                     "height=\"200000%\"><feGaussianBlur stdDeviation=\"1e7\"/></filter></defs>";
  blur += Repeat("<rect width=\"64\" height=\"64\" filter=\"url(#f)\"/>", 500) + "</svg>";
  std::string turbulence = svg +
                           "<defs><filter id=\"t\"><feTurbulence baseFrequency=\"0.9\" "
                           "numOctaves=\"10\"/></filter></defs>";
  turbulence += Repeat("<rect width=\"64\" height=\"64\" filter=\"url(#t)\"/>", 3000) + "</svg>";
  return {
      {"entity expansion", laughs, SourceKind::kSvg},
      {"a million elements", million, SourceKind::kSvg},
      {"deep nesting", nested, SourceKind::kSvg},
      {"huge blur filters", blur, SourceKind::kSvg},
      {"CPU-heavy filters", turbulence, SourceKind::kSvg},
      {"memory-heavy drawing",
       svg + Repeat("<circle cx=\"32\" cy=\"32\" r=\"30\" fill-opacity=\".5\"/>", 300000) +
           "</svg>",
       SourceKind::kSvg},
      {"gigantic declared size",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000000\" height=\"100000000\">"
       "<rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>",
       SourceKind::kSvg},
      {"tiny declared size, huge content",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0.0001\" height=\"0.0001\" "
       "viewBox=\"0 0 1 1\"><circle r=\"1e9\"/></svg>",
       SourceKind::kSvg},
      {"external file image",
       svg + "<image width=\"64\" height=\"64\" xlink:href=\"file:///etc/passwd\"/></svg>",
       SourceKind::kSvg},
      {"external file entity",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + svg +
           "<text y=\"20\">&x;</text></svg>",
       SourceKind::kSvg},
      {"XInclude of a file",
       svg + "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"file:///etc/passwd\" "
             "parse=\"text\"/></svg>",
       SourceKind::kSvg},
      {"loopback image",
       svg + "<image width=\"64\" height=\"64\" href=\"" + origin + "/a.png\"/></svg>",
       SourceKind::kSvg},
      {"loopback use", svg + "<use href=\"" + origin + "/b.svg#x\"/></svg>", SourceKind::kSvg},
      {"loopback style",
       svg + "<style>@import url(" + origin +
           "/c.css);</style><rect width=\"9\" height=\"9\" "
           "fill=\"url(" +
           origin + "/d.svg#p)\"/></svg>",
       SourceKind::kSvg},
      {"loopback entity",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"" + origin + "/e.xml\">]>" + svg +
           "<text y=\"20\">&x;</text></svg>",
       SourceKind::kSvg},
      {"PNG decompression bomb", DeflatedPng(4096, 4096, 4096 * (4096 * 4 + 1)),
       SourceKind::kRaster},
      {"PNG over the pixel bound", DeflatedPng(100000, 100000, 1000), SourceKind::kRaster},
      {"PNG with a lying header", DeflatedPng(3000, 3000, 10 * 41), SourceKind::kRaster},
      {"truncated PNG", SolidPng(300, 300, kRed).substr(0, 200), SourceKind::kRaster},
      {"GIF claiming 65535 x 65535",
       test_support::Gif({.screen_width = 65535,
                          .screen_height = 65535,
                          .global_palette = {{1, 2, 3}, {4, 5, 6}},
                          .width = 1,
                          .height = 1,
                          .pixels = {0}}),
       SourceKind::kRaster},
      {"JPEG header only",
       std::string("\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00"
                   "\x02\x11\x01\x03\x11\x01\xff\xd9",
                   23),
       SourceKind::kRaster},
      {"truncated JPEG", SolidJpeg(200, 200, kRed).substr(0, 300), SourceKind::kRaster},
      {"ICO entry past the end",
       std::string("\0\0\1\0\1\0\x20\x20\0\0\1\0\x20\0\xff\xff\0\0\xff\xff\0\0", 22),
       SourceKind::kRaster},
  };
}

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
  const std::vector<Hostile> corpus = Corpus(server_->Origin());
  // Once to reach a steady state (allocator pools, the pool's buffers), then measured.
  std::int64_t before = 0;
  for (int round = 0; round < 3; ++round) {
    if (round == 1) before = ResidentBytes();
    for (const Hostile& h : corpus) {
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
  EXPECT_EQ(pool_->HelperPids().size(), 2u);
  auto fine = RenderOnce(*pool_, SolidPng(8, 8, kGreen), Job{.size = 16});
  EXPECT_TRUE(fine.has_value()) << fine.error().message();
}

TEST_F(HostileInput, OtherRendersAreServedMeanwhile) {
  const std::vector<Hostile> corpus = Corpus(server_->Origin());
  const Hostile& slow = corpus[4];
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
