#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "pages_fixture.h"
#include "pelorid/environment/environment.h"
#include "pelorid/environment/per_request.h"
#include "pelorid/pages/assets.h"
#include "platform/http/content/serve_content.h"
#include "support/files.h"
#include "support/raw_client.h"
#include "support/test_server.h"

namespace pelorid {

using namespace test_support;
namespace {

namespace fs = std::filesystem;
using test_support::HttpGet;

// Serves the browse pages in disk mode from a fresh copy of the assets folder, which this build
// of the pages takes for the source tree's.
class DiskModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PAGES_DISK_ASSETS;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(PAGES_SOURCE_ASSETS)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
        fs::copy_file(entry.path(), dir_ / entry.path().filename());
      }
    }
    auto srv = NewFixtureServer();
    auto env = std::make_shared<MapEnvironment>();
    env->Set("SERVE_ASSETS_FROM_DISK", "true");
    srv->perRequest = PerRequestSettings(std::move(env));
    router_ = std::make_unique<platform::http::Router>();
    RegisterBrowseRoutes(*router_, srv, log_.log());
    server_ = std::make_unique<test_support::TestServer>(router_->AsHandler());
  }

  void TearDown() override { server_.reset(); }

  test_support::Response Get(std::string_view target, test_support::Fields headers = {}) {
    return HttpGet(server_->port(), target, headers);
  }

  fs::path dir_;
  CapturedLog log_{kServiceLogPrefix, kServiceLogFlags};
  // Declared before server_ and so destroyed after it, since the server's handler comes from this
  // router.
  std::unique_ptr<platform::http::Router> router_;
  std::unique_ptr<test_support::TestServer> server_;
};

TEST_F(DiskModeTest, EditedTemplateShowsOnTheNextRequest) {
  // Makes sure the service reads the scratch folder; otherwise the edits below would have no
  // effect and the failure would be hard to place.
  ASSERT_EQ(assetDir().value_or(""), PAGES_DISK_ASSETS);
  auto first = Get("/");
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("<h2>Find icons</h2>"), std::string::npos);

  std::string page = ReadFile(dir_ / "index.html");
  std::size_t at = page.find("<h2>Find icons</h2>");
  ASSERT_NE(at, std::string::npos);
  // 19 is the length of the old heading: 4 for the opening tag, 10 for the text, 5 for the closing
  // tag. The placeholder in the new one must come out as wikipedia.org, which shows that the
  // edited file is run as a template and not just sent.
  page.replace(at, 19, "<h2>Hunt for icons {{DefaultURL}}</h2>");
  WriteFile(dir_ / "index.html", page);

  auto second = Get("/");
  EXPECT_EQ(second.status, 200);
  EXPECT_NE(second.body.find("<h2>Hunt for icons wikipedia.org</h2>"), std::string::npos);
  EXPECT_EQ(second.body.find("<h2>Find icons</h2>"), std::string::npos);
}

TEST_F(DiskModeTest, FilesFromDiskCarryTheirTime) {
  WriteFile(dir_ / "site.css", "body { color: red }\n");
  auto mtime = fs::last_write_time(dir_ / "site.css");
  // File times use a clock of their own, so the time is converted to the system clock before it is
  // written as an HTTP date.
  auto sys = std::chrono::file_clock::to_sys(mtime);
  std::string date = platform::http::FormatHTTPDate(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));

  auto a = Get("/site.css");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "body { color: red }\n");
  EXPECT_EQ(a.header.Get("Last-Modified"), date);
  EXPECT_EQ(a.header.Get("Cache-Control"), "max-age=2592000");

  // Sending back the very date the server gave must count as unchanged, though the file's time may
  // be finer than the whole seconds of an HTTP date.
  auto revalidated = Get("/site.css", {{"If-Modified-Since", date}});
  EXPECT_EQ(revalidated.status, 304);
  EXPECT_EQ(revalidated.body, "");
}

// A file that cannot be had ends its request without an answer; the service goes on.
TEST_F(DiskModeTest, MissingOrBrokenFilesAbandonOnlyTheirRequest) {
  fs::remove(dir_ / "favicon.ico");
  fs::remove(dir_ / "icons.html");
  WriteFile(dir_ / "index.html", "<p>{{#if URL}}</p>");  // unclosed section

  ::testing::internal::CaptureStderr();
  auto favicon = Get("/favicon.ico");
  auto icons = Get("/icons?url=icons.example");
  auto index = Get("/");
  std::string diagnostics = ::testing::internal::GetCapturedStderr();

  // Status 0 stands for no answer at all, as opposed to an error page.
  EXPECT_EQ(favicon.status, 0) << "an answer came: " << favicon.status;
  EXPECT_EQ(icons.status, 0) << "an answer came: " << icons.status;
  EXPECT_EQ(index.status, 0) << "an answer came: " << index.status;
  EXPECT_NE(diagnostics.find("GET /favicon.ico: open " + (dir_ / "favicon.ico").string() +
                             ": No such file or directory"),
            std::string::npos)
      << diagnostics;
  EXPECT_NE(diagnostics.find("GET /: template: index.html:1: unclosed {{#if}}"), std::string::npos)
      << diagnostics;

  // Same server as before, after three abandoned requests. Both files asked for here were left
  // intact.
  auto still = Get("/nothing-here");
  EXPECT_EQ(still.status, 404);
  EXPECT_NE(still.body.find("404 Not found"), std::string::npos);
  EXPECT_EQ(Get("/apple-touch-icon.png").status, 200);
}

// The diagnostic names the client whose request was abandoned: its address and port.
TEST_F(DiskModeTest, AbandonedRequestNamesItsClient) {
  fs::remove(dir_ / "favicon.ico");
  ::testing::internal::CaptureStderr();
  auto favicon = Get("/favicon.ico");
  std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(favicon.status, 0);
  const std::string_view kFrom = "abandoned request from 127.0.0.1:";
  const std::size_t at = diagnostics.find(kFrom);
  ASSERT_NE(at, std::string::npos) << diagnostics;
  const std::size_t port = at + kFrom.size();
  const std::size_t end = diagnostics.find(": GET /favicon.ico", port);
  ASSERT_NE(end, std::string::npos) << diagnostics;
  const std::string digits = diagnostics.substr(port, end - port);
  EXPECT_FALSE(digits.empty()) << diagnostics;
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << diagnostics;
}

TEST_F(DiskModeTest, TemplateFailingMidwayKeepsItsStatus) {
  WriteFile(dir_ / "not_found.html", "<h1>gone</h1>\n{{ImgWidth DemoSites}}");
  auto a = Get("/missing");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body,
            "<h1>gone</h1>\nserver: could not generate output: template: not_found.html:2:1: "
            "executing at <{{ImgWidth DemoSites}}>: can't evaluate field DemoSites");
  EXPECT_NE(
      log_.contents().find("server: could not generate output: template: not_found.html:2:1:"),
      std::string::npos);
}

}  // namespace
}  // namespace pelorid
