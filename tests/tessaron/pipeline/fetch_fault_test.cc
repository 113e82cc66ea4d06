// The pipeline against a fake fetcher that fails its n-th call: a failure anywhere must cost
// exactly what it touches (the page falls back to the default paths, a candidate drops out)
// and never the whole discovery.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixture_sites.h"
#include "support/fetch_fakes.h"
#include "support/images.h"
#include "support/run_sync.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/pipeline/discovery.h"

namespace tessaron {
namespace {

// Canned answers by URL; the call numbered `failAt` (from 1, in call order) fails instead, as a
// refused host or a cut connection would. Unknown URLs answer 404.
class FailingFetcher final : public Fetcher {
 public:
  FailingFetcher(std::map<std::string, Fetched> answers, int failAt)
      : answers_(std::move(answers)), failAt_(failAt) {}

  boost::asio::awaitable<std::expected<Fetched, platform::Error>> Fetch(
      platform::url::Url reading, BodyRead read,
      std::shared_ptr<platform::budget::ByteBudget> = nullptr) const override {
    const std::string url(reading.String());
    if (++calls_ == failAt_) co_return std::unexpected(platform::Error("injected fault"));
    Fetched got;
    got.URL = reading;
    got.StatusCode = 404;
    got.Body = std::string("not found");
    if (auto it = answers_.find(url); it != answers_.end()) got = it->second;
    if (read == BodyRead::kOnSuccess && (got.StatusCode < 200 || got.StatusCode > 299)) {
      got.Body.reset();
    }
    co_return got;
  }

 private:
  std::map<std::string, Fetched> answers_;
  int failAt_;
  mutable std::atomic<int> calls_{0};
};

Fetched answer(std::string url, std::string contentType, std::string body) {
  Fetched f;
  f.StatusCode = 200;
  f.URL = *platform::url::Url::Parse(url);
  f.Header = {{"Content-Type", std::move(contentType)}};
  f.Body = std::move(body);
  return f;
}

std::vector<std::string> urls(const std::vector<Icon>& icons) {
  std::vector<std::string> out;
  for (const Icon& icon : icons) out.push_back(icon.URL);
  return out;
}

TEST(FetchFault, OneFailedCallCostsOnlyWhatItFetched) {
  test_support::RegisterFormats();
  const std::string site = "http://site.test/";
  const std::string a = site + "a.png", b = site + "b.png", favicon = site + "favicon.ico";
  std::map<std::string, Fetched> answers = {
      {site, answer(site, "text/html",
                    R"(<link rel="icon" href="/a.png"><link rel="icon" href="/b.png">)")},
      {a, answer(a, "image/png", test_support::Png(32, 32))},
      {b, answer(b, "image/png", test_support::Png(16, 16))},
      {favicon, answer(favicon, "image/png", test_support::Png(48, 48))},
  };
  // Calls, one at a time on one thread: the page, then the candidates in sorted order: a.png,
  // apple-touch-icon-precomposed.png, apple-touch-icon.png, b.png, favicon.ico.
  struct {
    int failAt;
    std::vector<std::string> want;
  } cases[] = {
      {0, {favicon, a, b}}, {1, {favicon}},        // no page: the default paths alone
      {2, {favicon, b}},    {3, {favicon, a, b}},  // a candidate that would have failed anyway
      {5, {favicon, a}},    {6, {a, b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failAt);
    auto fetcher = std::make_shared<const FailingFetcher>(answers, c.failAt);
    FetchResult got = test_support::RunSync(fetchIcons(fetcher, site));
    ASSERT_TRUE(got);
    EXPECT_EQ(urls(got->icons), c.want);
  }
}

TEST(FetchFault, FailedBodyReadDropsTheIconAndEmptyPageFallsBack) {
  test_support::RegisterFormats();
  const std::string site = "http://site.test/";
  const std::string favicon = site + "favicon.ico", big = site + "apple-touch-icon.png";
  Fetched tooLarge = answer(big, "image/png", "");
  tooLarge.Body = std::unexpected(platform::Error("body too large"));
  std::map<std::string, Fetched> answers = {
      {site, answer(site, "text/html", "")},  // empty page: "tessaron: empty response"
      {favicon, answer(favicon, "image/png", test_support::Png(48, 48))},
      {big, tooLarge},
  };
  auto fetcher = std::make_shared<const FailingFetcher>(answers, 0);
  FetchResult got = test_support::RunSync(fetchIcons(fetcher, site));
  ASSERT_TRUE(got);
  EXPECT_EQ(urls(got->icons), std::vector<std::string>{favicon});
}

}  // namespace
}  // namespace tessaron
