// Opens the pages in a real browser: headless Chromium driven over WebDriver by chromedriver,
// both started by the test and ended with their whole process group.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "lettericon/render.h"
#include "pages_fixture.h"
#include "pelorid/pages/assets.h"
#include "platform/http/content/serve_content.h"
#include "platform/json/writer.h"
#include "support/ports.h"
#include "support/raw_client.h"
#include "support/required_tool.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace pelorid {

using namespace test_support;
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kChromedriver = "/usr/bin/chromedriver";

// A child process in a process group of its own; destruction ends the whole group (the
// browser that chromedriver starts belongs to it) and reaps the child.
class ProcessGroup {
 public:
  explicit ProcessGroup(std::vector<std::string> argv) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 together with this flag means a new group whose id is the child's own pid. The
    // destructor depends on that when it signals -pid_.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn wants a null-terminated array of mutable char pointers. They point into argv,
    // which lives until the constructor returns and so outlasts the call.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // The program is not looked up in PATH, so argv must begin with a full path. On failure pid_
    // is set to -1, which started() reports and the destructor checks.
    if (posix_spawn(&pid_, args[0], &files, &attr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
  ~ProcessGroup() {
    // Without this check a failed start would signal -(-1), that is process 1, and a pid of 0
    // would signal the test's own group.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and reap the same group a second time.
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// One exchange with chromedriver; a null value when it did not answer.
json::value Call(unsigned short port, std::string_view method, const std::string& path,
                 const json::value& body = nullptr) {
  // A null body is sent as no payload with Content-Length 0; this serves the GET and DELETE calls.
  std::string payload = body.is_null() ? "" : json::serialize(body);
  std::string request = std::string(method) + " " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        std::to_string(payload.size()) + "\r\n\r\n" + payload;
  // Starting a browser on a busy machine can take a while.
  test_support::RawConnection conn(port, 60s);
  // Covers the time before chromedriver listens: the connection fails, null comes back, and the
  // caller's loop tries again.
  if (!conn.connected() || !conn.Send(request)) return nullptr;
  auto responses = test_support::ParseResponses(conn.ReadResponses(1));
  if (responses.empty()) return nullptr;
  // Parsing with an error code turns a body that is not JSON into null instead of an exception.
  boost::system::error_code ec;
  json::value v = json::parse(responses.front().body, ec);
  return ec ? json::value(nullptr) : v;
}

// Holds one WebDriver session and ends it on destruction. It must be destroyed while chromedriver
// still runs, which is why the test keeps it in an inner block.
class Browser {
 public:
  Browser(unsigned short port, std::string session) : port_(port), session_(std::move(session)) {}
  ~Browser() { Call(port_, "DELETE", "/session/" + session_); }

  json::value Command(std::string_view method, const std::string& path,
                      const json::value& body = nullptr) {
    json::value v = Call(port_, method, "/session/" + session_ + path, body);
    // Unwraps the "value" member that WebDriver puts around its results. Indexing the mutable
    // object adds a null when the member is absent, so callers see null both for that and for no
    // answer.
    return v.is_object() ? v.as_object()["value"] : json::value(nullptr);
  }
  // Sends a DevTools command through chromedriver's own endpoint, for things plain WebDriver has
  // no command for, such as emulated media.
  json::value Cdp(std::string cmd, json::object params) {
    return Command("POST", "/goog/cdp/execute", json::object{{"cmd", cmd}, {"params", params}});
  }
  json::value Script(std::string code) {
    return Command("POST", "/execute/sync",
                   json::object{{"script", std::move(code)}, {"args", json::array{}}});
  }
  // Browser log entries of level SEVERE since the last call: console errors and failed loads.
  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    json::value log = Command("POST", "/se/log", json::object{{"type", "browser"}});
    // Returns an entry rather than an empty list, so a log that could not be read fails the test
    // instead of passing for a page without errors.
    if (!log.is_array()) return {"no browser log"};
    for (const json::value& e : log.as_array()) {
      if (e.at("level").as_string() == "SEVERE") {
        errors.push_back(std::string(e.at("message").as_string()));
      }
    }
    return errors;
  }

 private:
  unsigned short port_;
  std::string session_;
};

// Serves the pieces the fixture icons point at: real images of the sizes the table claims.
boost::asio::awaitable<void> serveFixture(std::shared_ptr<const std::string> letterPNG,
                                          platform::http::ResponseWriter& w,
                                          platform::http::Request& r) {
  // The length of the prefix is cut off unchecked; the handler is registered under "/fixture/", so
  // the path begins with it.
  std::string name = r.path.substr(std::string_view("/fixture/").size());
  if (name == "icon-57.png") {
    platform::http::ServeContent(w, r, name, {}, *letterPNG);
  } else {
    // Any name other than the two known ones gets favicon.ico. When the asset cannot be read, the
    // body is empty and the page check reports a broken image.
    std::string asset = name == "touch-180.png" ? "apple-touch-icon.png" : "favicon.ico";
    auto file = builtinAssets()->ReadFile(asset);
    platform::http::ServeContent(w, r, name, {}, file ? file->content : "");
  }
  co_return;
}

struct Viewport {
  const char* name;
  int width;
  int height;
  // Passed to the browser's device emulation, and also decides whether the URL column is expected
  // to be hidden.
  bool mobile;
};

TEST(Browser, PagesLoadCompletelyInEveryColourSchemeAndSize) {
  REQUIRE_TOOL(fs::exists(kChromium) && fs::exists(kChromedriver),
               "chromium or chromedriver is not installed "
               "(apt-get install chromium chromium-driver)");
  std::string letterPNG;
  lettericon::Init();
  lettericon::StringSink sink(letterPNG);
  ASSERT_TRUE(lettericon::RenderPNG("Q", lettericon::Color{0xeb, 0x8f, 0x3a, 0xff}, 57, sink));

  // The routes are registered once the port is known, before the browser sends anything.
  platform::http::Router router;
  CapturedLog log{kServiceLogPrefix, kServiceLogFlags};
  std::atomic<const platform::http::Router*> routerp{nullptr};
  test_support::TestServer server(
      [&routerp](platform::http::ResponseWriter& w, platform::http::Request& r) {
        return routerp.load()->Serve(w, r);
      });
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  RegisterBrowseRoutes(router, NewFixtureServer({"icons.example", "empty.example"}, base),
                       log.log());
  auto png = std::make_shared<const std::string>(letterPNG);
  ASSERT_TRUE(router.Handle("/fixture/",
                            [png](platform::http::ResponseWriter& w, platform::http::Request& r) {
                              return serveFixture(png, w, r);
                            }));
  routerp = &router;

  // chromedriver cannot report a port of its choice.
  const ReservedPort reserved;
  const unsigned short port = reserved.port();
  ProcessGroup driver({kChromedriver, "--port=" + std::to_string(port)});
  ASSERT_TRUE(driver.started());
  bool ready = false;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       !ready && std::chrono::steady_clock::now() < deadline;) {
    json::value status = Call(port, "GET", "/status");
    ready = status.is_object() && status.at("value").at("ready").as_bool();
    if (!ready) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(ready) << "chromedriver did not start";

  const TempDir profileDir;
  const fs::path& profile = profileDir.path();
  json::array args = {"--headless",
                      "--no-sandbox",
                      "--disable-gpu",
                      "--disable-quic",
                      "--no-first-run",
                      "--disable-background-networking",
                      "--disable-component-update",
                      "--disable-sync",
                      "--disable-breakpad",
                      "--user-data-dir=" + profile.string()};
  json::value created = Call(
      port, "POST", "/session",
      json::object{
          {"capabilities",
           json::object{{"alwaysMatch",
                         json::object{{"goog:chromeOptions",
                                       json::object{{"binary", kChromium}, {"args", args}}},
                                      {"goog:loggingPrefs", json::object{{"browser", "ALL"}}}}}}}});
  const json::value* session = nullptr;
  if (created.is_object()) {
    if (const json::value* v = created.as_object().if_contains("value"); v && v->is_object()) {
      session = v->as_object().if_contains("sessionId");
    }
  }
  if (session == nullptr || !session->is_string()) {
    REQUIRE_TOOL(false, "chromium cannot run here: " << json::serialize(created));
  }

  fs::path shots = PAGES_SCREENSHOT_DIR;
  fs::create_directories(shots);
  {
    Browser browser(port, std::string(session->as_string()));
    struct Page {
      const char* name;
      std::string target;
      std::size_t images;  // the logo, and the previews on the icons page
    } pages[] = {{"index", "/", 1}, {"icons", "/icons?url=icons.example", 4}};
    const Viewport viewports[] = {{"phone", 390, 844, true}, {"desktop", 1280, 900, false}};
    for (const Page& page : pages) {
      for (const char* scheme : {"light", "dark"}) {
        for (const Viewport& vp : viewports) {
          std::string shot = std::string(page.name) + "-" + scheme + "-" + vp.name + ".png";
          SCOPED_TRACE(shot);
          browser.Cdp("Emulation.setEmulatedMedia",
                      {{"features", json::array{json::object{{"name", "prefers-color-scheme"},
                                                             {"value", scheme}}}}});
          browser.Cdp("Emulation.setDeviceMetricsOverride", {{"width", vp.width},
                                                             {"height", vp.height},
                                                             {"deviceScaleFactor", 1},
                                                             {"mobile", vp.mobile}});
          browser.Command("POST", "/url", json::object{{"url", base + page.target}});
          json::value state = browser.Script(R"(
            const imgs = Array.from(document.images);
            const urlCell = document.querySelector('td.url');
            return {
              ready: document.readyState,
              images: imgs.length,
              broken: imgs.filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src),
              widths: imgs.slice(1).map(i => i.width),
              accent: getComputedStyle(document.querySelector('.kicker')).color,
              framework: getComputedStyle(document.documentElement)
                             .getPropertyValue('--pico-font-family-sans-serif').length > 0,
              urlColumn: urlCell ? getComputedStyle(urlCell).display : '',
              height: document.documentElement.scrollHeight,
            };)");
          ASSERT_TRUE(state.is_object()) << json::serialize(state);
          const json::object& s = state.as_object();
          EXPECT_EQ(s.at("ready").as_string(), "complete");
          EXPECT_EQ(s.at("images").as_int64(), static_cast<std::int64_t>(page.images));
          EXPECT_TRUE(s.at("broken").as_array().empty()) << json::serialize(s.at("broken"));
          EXPECT_TRUE(s.at("framework").as_bool()) << "pico.min.css did not apply";
          EXPECT_EQ(s.at("accent").as_string(), std::string_view(scheme) == "light"
                                                    ? "rgb(235, 143, 58)"
                                                    : "rgb(241, 154, 74)");
          if (std::string_view(page.name) == "icons") {
            EXPECT_EQ(json::serialize(s.at("widths")), "[90,28,16]");
            EXPECT_EQ(s.at("urlColumn").as_string(), vp.mobile ? "none" : "table-cell");
          }
          std::vector<std::string> errors = browser.Errors();
          EXPECT_TRUE(errors.empty()) << errors.front();

          std::int64_t height = s.at("height").to_number<std::int64_t>();
          json::value picture = browser.Cdp(
              "Page.captureScreenshot",
              {{"format", "png"},
               {"captureBeyondViewport", true},
               {"clip",
                json::object{
                    {"x", 0}, {"y", 0}, {"width", vp.width}, {"height", height}, {"scale", 1}}}});
          ASSERT_TRUE(picture.is_object() && picture.as_object().contains("data"))
              << json::serialize(picture);
          std::optional<std::string> bytes =
              platform::json::DecodeBase64(picture.at("data").as_string());
          ASSERT_TRUE(bytes.has_value());
          EXPECT_TRUE(bytes->starts_with("\x89PNG"));
          std::ofstream(shots / shot, std::ios::binary) << *bytes;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pelorid
