#include "pelorid/api/allicons.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pelorid/server/route_handler.h"
#include "support/response_recorder.h"
#include "tessaron/tessaron.h"

namespace pelorid {
namespace {

using namespace std::chrono_literals;
using tessaron::FetchResult;
using tessaron::Icon;

// Bytes and Sha1sum are fixed values unrelated to the image data, which is 11 bytes long. The
// record helper below repeats them literally, so both must change together.
Icon icon(std::string url, std::string format, std::int64_t edge) {
  Icon i;
  i.URL = std::move(url);
  i.Format = std::move(format);
  i.Width = edge;
  i.Height = edge;
  i.Bytes = 100;
  i.Sha1sum = std::string(40, 'a');
  i.ImageData = std::make_shared<const std::string>("image bytes");
  return i;
}

// What the core finds: canned results per normalised site URL, and the URLs it was asked.
struct Core {
  std::map<std::string, FetchResult> results;
  std::mutex mu;
  std::vector<std::string> asked;
};

// The parameters are taken by value so that they live in the coroutine's frame and stay valid
// after the calling lambda has returned. Nothing is awaited while the lock is held.
boost::asio::awaitable<FetchResult> cannedDiscovery(std::shared_ptr<Core> core,
                                                    std::string siteURL) {
  std::lock_guard lock(core->mu);
  core->asked.push_back(siteURL);
  auto it = core->results.find(siteURL);
  // An unlisted site is a successful discovery without icons, not an error. Keys are compared
  // exactly, including the case of the host.
  if (it == core->results.end()) co_return tessaron::FoundIcons{};
  co_return it->second;
}

struct Answer {
  int status;
  std::string body;
  // Holding all values lets a test tell a missing header from an empty one and notice a repeated
  // one.
  std::vector<std::string> cacheControl;
  std::string contentType;
};

class AllIconsTest : public ::testing::Test {
 protected:
  AllIconsTest() {
    core_->results["http://Example.com/Path"] = tessaron::FoundIcons{
        {icon("https://example.com/a.svg", "svg", 9999),
         icon("https://example.com/b.png", "png", 32), icon("https://example.com/c.ico", "ico", 16),
         icon("https://example.com/d.bmp", "bmp", 8)}};
    core_->results["http://broken.example"] =
        std::unexpected(platform::Error("tessaron: could not parse html"));
  }

  Answer Get(const std::string& target, std::vector<std::string> demoSites = {},
             std::chrono::nanoseconds cacheDuration = std::chrono::hours(24 * 30)) {
    auto srv = std::make_shared<server>();
    srv->cacheDuration = cacheDuration;
    srv->demoSites = std::move(demoSites);
    srv->tessaron =
        tessaron::New({tessaron::WithDiscoveryForTest([core = core_](tessaron::SiteURL site) {
          return cannedDiscovery(core, std::string(site.String()));
        })});
    std::shared_ptr<const server> shared = srv;
    test_support::ResponseRecorder w;
    platform::http::Request r = test_support::NewRequest("GET", target);
    test_support::RunHandler(bindRoute(shared, alliconsHandler), w, r);
    return {w.code(), w.body(), w.sent_header().Values("Cache-Control"),
            w.sent_header().Get("Content-Type")};
  }

  std::vector<std::string> Asked() {
    std::lock_guard lock(core_->mu);
    return core_->asked;
  }

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

// Builds the expected JSON for one icon made by the icon helper. Key order matters, since answers
// are compared as text, and the one edge serves as both width and height.
std::string record(const std::string& url, const std::string& format, int edge) {
  const std::string n = std::to_string(edge);
  return "{\"url\":\"" + url + "\",\"width\":" + n + ",\"height\":" + n + ",\"format\":\"" +
         format + "\",\"bytes\":100,\"error\":null,\"sha1sum\":\"" + std::string(40, 'a') + "\"}";
}

TEST_F(AllIconsTest, AnswersTheIconListWithoutImageBytes) {
  Answer a = Get("/allicons.json?url=%20Example.com/Path%20");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.contentType, "application/json");
  EXPECT_EQ(a.cacheControl, std::vector<std::string>{"max-age=2592000"});
  // The url is echoed trimmed but otherwise as sent; the default formats drop svg and bmp.
  EXPECT_EQ(a.body, "{\"url\":\"Example.com/Path\",\"icons\":[" +
                        record("https://example.com/b.png", "png", 32) + "," +
                        record("https://example.com/c.ico", "ico", 16) + "]}\n");
  EXPECT_EQ(Asked(), std::vector<std::string>{"http://Example.com/Path"});
}

// The parameter only selects: "png,svg" still yields svg before png, because the icons keep their
// own order. Matching is case-sensitive, an empty piece matches nothing, and an entirely empty
// value falls back to the default formats.
TEST_F(AllIconsTest, FormatsParameterIsSplitAtCommasAsItStands) {
  struct {
    std::string formats;
    std::vector<std::string> want;  // formats of the answered icons, in order
  } cases[] = {
      {"png,svg", {"svg", "png"}},
      // Pieces are not trimmed: " svg" matches nothing.
      {"png,%20svg", {"png"}},
      {"PNG", {}},
      {"bmp,,ico", {"ico", "bmp"}},
      {"", {"png", "ico"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formats);
    Answer a = Get("/allicons.json?url=Example.com/Path&formats=" + c.formats);
    EXPECT_EQ(a.status, 200);
    std::vector<std::string> got;
    for (std::size_t at = a.body.find("\"format\":\""); at != std::string::npos;
         at = a.body.find("\"format\":\"", at + 1)) {
      // The searched text, from the quote before format to the quote that opens its value, is 10
      // characters long, so this is where the value begins.
      const std::size_t start = at + 10;
      got.push_back(a.body.substr(start, a.body.find('"', start) - start));
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(AllIconsTest, EmptyResultIsAnEmptyArrayWithCacheControl) {
  // "&" inside the url is escaped the way every JSON answer escapes it.
  Answer a = Get("/allicons.json?url=a.example/%3Fx=1%26y=2", {}, 1500ms);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"url\":\"a.example/?x=1\\u0026y=2\",\"icons\":[]}\n");
  // Fractions of a second are dropped, so 1500 ms gives 1 and not 2.
  EXPECT_EQ(a.cacheControl, std::vector<std::string>{"max-age=1"});
}

// A failed discovery answers 404, while a missing url or one outside the demo list answers 400.
// The demo list appears in the message, joined with a comma and a space.
TEST_F(AllIconsTest, ErrorsCarryTheEnvelopeAndNoCacheControl) {
  const std::vector<std::string> demo = {"example.com"};
  const std::vector<std::string> twoDemos = {"example.com", "example.org"};
  struct {
    std::string target;
    std::vector<std::string> demoSites;
    int status;
    std::string error;
  } cases[] = {
      {"/allicons.json", {}, 400, "need url query parameter"},
      {"/allicons.json?url=", {}, 400, "need url query parameter"},
      {"/allicons.json?url=%20%20%09", {}, 400, "need url query parameter"},
      {"/allicons.json?url=broken.example", {}, 404, "tessaron: could not parse html"},
      {"/allicons.json?url=other.org", demo, 400,
       "this demo only supports these sites: example.com"},
      {"/allicons.json?url=other.org", twoDemos, 400,
       "this demo only supports these sites: example.com, example.org"},
      {"/allicons.json?url=http://", demo, 400, "need a valid demo site URL or hostname"},
      // Without a url there is nothing to hold against the demo list.
      {"/allicons.json", demo, 400, "need url query parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Answer a = Get(c.target, c.demoSites);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.contentType, "application/json");
    EXPECT_TRUE(a.cacheControl.empty());
    EXPECT_EQ(a.body, "{\"error\":\"" + c.error + "\"}\n");
  }
}

// The demo check ignores the host's case and the path, yet discovery is asked with the case as
// sent. No canned result has that key, hence the empty list.
TEST_F(AllIconsTest, DemoSiteIsMatchedNormalisedAndEchoedAsSent) {
  Answer a = Get("/allicons.json?url=EXAMPLE.com/x", {"example.com"});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"url\":\"EXAMPLE.com/x\",\"icons\":[]}\n");
  EXPECT_EQ(Asked(), std::vector<std::string>{"http://EXAMPLE.com/x"});
}

// The writer must leave out the image data without clearing it in the caller's records, which
// still own it afterwards.
TEST(WriteAPIIcons, LeavesTheCoreRecordsTheirBytes) {
  std::vector<Icon> icons = {icon("https://example.com/b.png", "png", 32)};
  test_support::ResponseRecorder w;
  writeAPIIcons(w, "example.com", icons);
  EXPECT_EQ(w.code(), 200);
  EXPECT_EQ(w.body().find("ImageData"), std::string::npos);
  // This has to be fatal, because the next line dereferences the pointer.
  ASSERT_NE(icons[0].ImageData, nullptr);
  EXPECT_EQ(*icons[0].ImageData, "image bytes");
}

}  // namespace
}  // namespace pelorid
