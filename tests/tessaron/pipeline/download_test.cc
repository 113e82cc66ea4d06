#include "tessaron/pipeline/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixture_sites.h"
#include "support/images.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/model/icon_image.h"
#include "tessaron/pipeline/measure.h"
#include "tessaron/tessaron.h"

namespace tessaron {
namespace {

using test_support::FixtureSites;
using test_support::Route;
using test_support::RunOnThreads;
using test_support::SiteReply;

// The viewBox says 8 by 8, yet the expected size is 9999 by 9999, so the viewBox plays no part in
// measuring.
const std::string kSVG =
    "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"/>";
const std::string kHTML = "<!DOCTYPE html><html><body>Not here</body></html>";

class FetchIconDetailsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::RegisterFormats(); }
};

TEST_F(FetchIconDetailsTest, MeasuresEachFormatAndRecordsEachFailure) {
  const std::string png = test_support::Png(16, 16);
  FixtureSites sites({
      {"icons.test", "/i.png", SiteReply{200, "image/png", png}},
      {"icons.test", "/i.jpg", SiteReply{200, "image/jpeg", test_support::JpegHeader(40, 30)}},
      {"icons.test", "/i.bmp", SiteReply{200, "image/bmp", test_support::Bmp(3, 2)}},
      {"icons.test", "/i.gif", SiteReply{200, "image/gif", test_support::Gif(1, 1)}},
      {"icons.test", "/favicon.ico", SiteReply{200, "image/x-icon", test_support::Ico16And256()}},
      {"icons.test", "/i.svg", SiteReply{200, "image/svg+xml", kSVG}},
      // The status is not looked at: an image sent with an error status still counts.
      {"icons.test", "/error.png", SiteReply{500, "image/png", png}},
      {"icons.test", "/page.html", SiteReply{200, "text/html", kHTML}},
      {"icons.test", "/empty", SiteReply{200, "image/png", ""}},
      {"icons.test", "/huge.png", SiteReply{200, "image/png", png + std::string(10485760, 'x')}},
  });
  auto t = sites.NewTessaron();
  struct {
    std::string path;
    std::string format;
    std::int64_t width, height;
    std::optional<std::string> error;
  } cases[] = {
      {"/i.png", "png", 16, 16, std::nullopt},
      {"/i.jpg", "jpg", 40, 30, std::nullopt},
      {"/i.bmp", "bmp", 3, 2, std::nullopt},
      {"/i.gif", "gif", 1, 1, std::nullopt},
      {"/favicon.ico", "ico", 256, 256, std::nullopt},
      {"/i.svg", "svg", 9999, 9999, std::nullopt},
      {"/error.png", "png", 16, 16, std::nullopt},
      {"/page.html", "", 0, 0, "tessaron: unknown image format: image: unknown format"},
      {"/missing.png", "", 0, 0, "tessaron: unknown image format: image: unknown format"},
      {"/empty", "", 0, 0, "tessaron: unknown image format: image: unknown format"},
      {"/huge.png", "", 0, 0, "body too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = sites.Url("icons.test", c.path);
    Icon got = RunOnThreads(fetchIconDetails(t->fetcher(), url));
    EXPECT_EQ(got.URL, url);
    EXPECT_EQ(got.Format, c.format);
    EXPECT_EQ(got.Width, c.width);
    EXPECT_EQ(got.Height, c.height);
    if (c.error) {
      ASSERT_TRUE(got.Error.has_value());
      EXPECT_EQ(got.Error->message(), *c.error);
      EXPECT_EQ(got.Bytes, 0);
      EXPECT_EQ(got.Sha1sum, "");
      EXPECT_EQ(got.ImageData, nullptr);
    } else {
      EXPECT_FALSE(got.Error.has_value()) << got.Error->message();
      ASSERT_NE(got.ImageData, nullptr);
      EXPECT_EQ(got.Bytes, static_cast<std::int64_t>(got.ImageData->size()));
      EXPECT_EQ(got.Sha1sum, sha1Sum(*got.ImageData));
      EXPECT_EQ(got.Sha1sum.size(), 40u);
    }
  }
  // Byte for byte what the server sent, SVG included.
  Icon svg = RunOnThreads(fetchIconDetails(t->fetcher(), sites.Url("icons.test", "/i.svg")));
  ASSERT_NE(svg.ImageData, nullptr);
  EXPECT_EQ(*svg.ImageData, kSVG);
}

TEST_F(FetchIconDetailsTest, RequestFailuresAreRecordedNotRaised) {
  FixtureSites sites({
      {"icons.test", "/slow.png",
       SiteReply{200, "image/png", test_support::Png(8, 8), std::chrono::milliseconds(3000)}},
  });
  auto t = sites.NewTessaron(std::chrono::milliseconds(500));
  struct {
    std::string url;
    std::string errorStart;
  } cases[] = {
      {sites.Url("icons.test", "/slow.png"), "Get \"" + sites.Url("icons.test", "/slow.png")},
      {sites.Url("nowhere.test", "/i.png"), "lookup nowhere.test: no such host"},
      // The production guard's check applies: 127.0.0.2 is not in the fixture's allow-list.
      {"http://127.0.0.2/i.png", "private ip address disallowed"},
      {"ftp://icons.test/i.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Icon got = RunOnThreads(fetchIconDetails(t->fetcher(), c.url));
    EXPECT_EQ(got.URL, c.url);
    ASSERT_TRUE(got.Error.has_value());
    EXPECT_TRUE(got.Error->message().starts_with(c.errorStart)) << got.Error->message();
    EXPECT_EQ(got.Format, "");
    EXPECT_EQ(got.ImageData, nullptr);
  }
}

TEST_F(FetchIconDetailsTest, ImageDecodesTheKeptBytes) {
  FixtureSites sites({
      {"icons.test", "/i.png", SiteReply{200, "image/png", test_support::Png(16, 16)}},
      {"icons.test", "/favicon.ico", SiteReply{200, "image/x-icon", test_support::Ico16And256()}},
      {"icons.test", "/i.svg", SiteReply{200, "image/svg+xml", kSVG}},
  });
  auto t = sites.NewTessaron();
  struct {
    std::string path;
    int edge;  // 0: decoding fails
  } cases[] = {{"/i.png", 16}, {"/favicon.ico", 256}, {"/i.svg", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Icon icon = RunOnThreads(fetchIconDetails(t->fetcher(), sites.Url("icons.test", c.path)));
    auto image = Image(icon);
    ASSERT_EQ(image.has_value(), c.edge != 0);
    if (image) {
      EXPECT_EQ(image->bounds().Dx(), c.edge);
      EXPECT_EQ(image->bounds().Dy(), c.edge);
      EXPECT_EQ(image->At(0, 0), (platform::image::Rgba{0x20, 0x80, 0xE0, 0xFF}));
    }
  }
  EXPECT_FALSE(Image(Icon{}).has_value());
}

// Used where the order of the fetched icons is not part of the check. Duplicates are kept, so
// comparing two sorted lists also compares how often each URL occurs.
std::vector<std::string> sortedURLs(const std::vector<Icon>& icons) {
  std::vector<std::string> out;
  for (const Icon& i : icons) out.push_back(i.URL);
  std::sort(out.begin(), out.end());
  return out;
}

// Every download answers only once all of them have arrived at the server: a collector that
// fetched one at a time, or a few at a time, would see them all fail.
TEST_F(FetchIconDetailsTest, FetchAllIconsHasEveryCandidateInFlightAtOnce) {
  const int n = 30;
  std::vector<Route> routes;
  std::vector<std::string> urls;
  for (int i = 0; i < n; ++i) {
    const std::string host = "h" + std::to_string(i) + ".test";
    const std::string path = "/" + std::to_string(i) + ".png";
    routes.push_back({host, path, SiteReply{200, "image/png", test_support::Png(16, 16), {}, n}});
  }
  FixtureSites sites(routes);
  for (const Route& r : routes) urls.push_back(sites.Url(r.host, r.path));
  auto t = sites.NewTessaron();

  std::vector<Icon> got = RunOnThreads(fetchAllIcons(t->fetcher(), urls));
  ASSERT_EQ(got.size(), urls.size());
  for (const Icon& icon : got) {
    EXPECT_FALSE(icon.Error.has_value()) << icon.URL << ": " << icon.Error->message();
  }
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(sortedURLs(got), urls);
}

TEST_F(FetchIconDetailsTest, FetchAllIconsGivesOneIconPerCandidateWhateverHappens) {
  FixtureSites sites(
      {{"icons.test", "/i.png", SiteReply{200, "image/png", test_support::Png(16, 16)}}});
  auto t = sites.NewTessaron();
  std::vector<std::string> urls = {sites.Url("icons.test", "/i.png"),
                                   sites.Url("icons.test", "/missing.png"),
                                   sites.Url("nowhere.test", "/i.png"),
                                   "not a url at all",
                                   "",
                                   sites.Url("icons.test", "/i.png")};
  std::vector<Icon> got = RunOnThreads(fetchAllIcons(t->fetcher(), urls));
  EXPECT_EQ(sortedURLs(got), (std::sort(urls.begin(), urls.end()), urls));
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Icon& i) { return !i.Error; }), 2);

  EXPECT_TRUE(RunOnThreads(fetchAllIcons(t->fetcher(), {})).empty());
}

// A page that declares more icons than may be fetched at once: the first kMaxDownloadsInFlight
// wait until that many have arrived, so a smaller bound fails them; the server never sees
// more at once, and the rest are still fetched.
TEST_F(FetchIconDetailsTest, FetchAllIconsBoundsDownloadsInFlight) {
  const int bound = static_cast<int>(kMaxDownloadsInFlight);
  const std::string png = test_support::Png(4, 4);
  std::vector<Route> routes;
  for (int i = 0; i < bound + 20; ++i) {
    routes.push_back({"h" + std::to_string(i) + ".test", "/" + std::to_string(i) + ".png",
                      SiteReply{200, "image/png", png, {}, bound}});
  }
  FixtureSites sites(routes);
  std::vector<std::string> urls;
  for (const Route& r : routes) urls.push_back(sites.Url(r.host, r.path));
  auto t = sites.NewTessaron();

  std::vector<Icon> got = RunOnThreads(fetchAllIcons(t->fetcher(), urls));
  ASSERT_EQ(got.size(), urls.size());
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Icon& i) { return !i.Error; }),
            bound + 20);
  EXPECT_LE(sites.MaxInFlight(), bound);
}

// Image bytes beyond the per-discovery budget are dropped with their icon, whichever
// arrives last; those within it are kept.
TEST_F(FetchIconDetailsTest, FetchAllIconsKeepsAtMostTheByteBudget) {
  const std::string big = test_support::Png(2, 2) + std::string(9 << 20, '\0');
  const auto fit = static_cast<std::size_t>(kMaxKeptImageBytes) / big.size();
  std::vector<Route> routes;
  for (std::size_t i = 0; i < fit + 1; ++i) {
    routes.push_back(
        {"icons.test", "/" + std::to_string(i) + ".png", SiteReply{200, "image/png", big}});
  }
  FixtureSites sites(routes);
  std::vector<std::string> urls;
  for (const Route& r : routes) urls.push_back(sites.Url(r.host, r.path));
  auto t = sites.NewTessaron();

  std::vector<Icon> got = RunOnThreads(fetchAllIcons(t->fetcher(), urls));
  ASSERT_EQ(got.size(), fit + 1);
  std::size_t kept = 0;
  for (const Icon& icon : got) {
    if (!icon.Error) {
      ++kept;
      continue;
    }
    EXPECT_EQ(icon.Error->message(), "tessaron: too many image bytes in one discovery");
    EXPECT_EQ(icon.ImageData, nullptr);
  }
  EXPECT_EQ(kept, fit);
}

// The download of one icon that the core offers its callers: only a 2xx body is read, and it is
// measured like a discovered icon; a failed fetch or body read is an error, another status not.
TEST_F(FetchIconDetailsTest, DownloadIconReadsAndMeasuresOnlyASuccessfulBody) {
  const std::string png = test_support::Png(24, 12);
  FixtureSites sites({
      {"icons.test", "/i.png", SiteReply{200, "image/png", png}},
      {"icons.test", "/i.svg", SiteReply{200, "image/svg+xml", kSVG}},
      {"icons.test", "/page.html", SiteReply{200, "text/html", kHTML}},
      {"icons.test", "/error.png", SiteReply{500, "image/png", png}},
      {"icons.test", "/huge.png", SiteReply{200, "image/png", png + std::string(10485760, 'x')}},
  });
  auto t = sites.NewTessaron();
  struct {
    std::string url;
    int status;
    std::string bytes, format;
    std::int64_t width, height;
    std::string error;  // empty: no error
  } cases[] = {
      {sites.Url("icons.test", "/i.png"), 200, png, "png", 24, 12, ""},
      {sites.Url("icons.test", "/i.svg"), 200, kSVG, "svg", 9999, 9999, ""},
      // Read, but no image: the caller decides what to do with it.
      {sites.Url("icons.test", "/page.html"), 200, kHTML, "", 0, 0, ""},
      // An error status is no error, and its body is not read, image or not.
      {sites.Url("icons.test", "/error.png"), 500, "", "", 0, 0, ""},
      {sites.Url("icons.test", "/huge.png"), 0, "", "", 0, 0, "body too large"},
      {"http://127.0.0.2/i.png", 0, "", "", 0, 0, "private ip address disallowed"},
      {"http://exa mple.test/i.png", 0, "", "", 0, 0,
       "parse \"http://exa mple.test/i.png\": Bad hostname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = RunOnThreads(t->DownloadIcon(c.url));
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->StatusCode, c.status);
    EXPECT_EQ(got->Bytes, c.bytes);
    EXPECT_EQ(got->Format, c.format);
    EXPECT_EQ(got->Width, c.width);
    EXPECT_EQ(got->Height, c.height);
  }
}

}  // namespace
}  // namespace tessaron
