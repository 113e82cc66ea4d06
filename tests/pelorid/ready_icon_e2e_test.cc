// The real binary's ready-made icons ("/icon" with "output"), against fixture sites on loopback:
// every kind of source drawn at exactly P x P, the quality and plate promises, the caching
// headers and the cache of answers, the fallbacks, and the parameters it refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fixture_site.h"
#include "support/hostile_corpus.h"
#include "support/pelorid_process.h"
#include "support/ports.h"
#include "support/render_sources.h"
#include "support/wait.h"

namespace pelorid {

using namespace test_support;
namespace {

using Values = std::vector<std::string>;
using render::Output;

constexpr std::string_view kMonth = "max-age=2592000";
constexpr Colour kLetterGrey{0x90, 0x90, 0x90, 0xFF};
constexpr Colour kPlateOnDark{0xF2, 0xF2, 0xF2, 0xFF};
constexpr Colour kPlateOnLight{0x33, 0x33, 0x33, 0xFF};

Env WithFixtures(Env env = {}) {
  env.emplace("ALLOW_PRIVATE_NETWORKS", "127.0.0.1/32");
  return env;
}

// A site whose page links one icon, served at `path`.
Site::FileMap OneIcon(std::string path, std::string bytes) {
  return {{"/", File("<!doctype html><html><head><link rel=\"icon\" href=\"" + path +
                         "\"></head><body>hi</body></html>",
                     "text/html; charset=utf-8")},
          {path, File(std::move(bytes))}};
}

std::string Ready(const Site& site, std::string_view rest) {
  return "/icon?url=" + site.Host() + "&" + std::string(rest);
}

// A ready-made answer checked for what every image answer carries, and decoded.
std::expected<render::Pixels, std::string> Decoded(const Response& r, Output output) {
  if (r.status != 200) return std::unexpected("status " + std::to_string(r.status) + " " + r.body);
  if (r.header.Get("X-Content-Type-Options") != "nosniff") return std::unexpected("no nosniff");
  if (r.header.Values("Cache-Control") != Values{std::string(kMonth)}) {
    return std::unexpected("Cache-Control");
  }
  if (r.header.Get("ETag").size() < 3) return std::unexpected("no ETag");
  return DecodeAnswer(render::Rendered{r.body, r.header.Get("Content-Type"), 0, 0}, output);
}

std::string Describe(Colour c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a);
}

::testing::AssertionResult Near(Colour got, Colour want, int tolerance) {
  if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
      std::abs(got.b - want.b) > tolerance || std::abs(got.a - want.a) > tolerance) {
    return ::testing::AssertionFailure() << Describe(got) << " is not " << Describe(want);
  }
  return ::testing::AssertionSuccess();
}

struct KindCase {
  std::string name;
  Site::FileMap files;
  std::string query;  // after url=HOST&
  Output output;
  int size;
  Colour centre;
  int tolerance;
  bool solid;  // every pixel the centre's colour
};

TEST(ReadyIcon, EverySourceKindIsDrawnAtExactlyTheSize) {
  auto webp = SolidWebp(128, 128, kRed);
  ASSERT_TRUE(webp.has_value()) << webp.error();
  auto avif = SolidAvif(96, 96, kBlue);
  ASSERT_TRUE(avif.has_value()) << avif.error();
  const KindCase cases[] = {
      {"PNG larger than P", OneIcon("/i.png", SolidPng(300, 300, kRed)), "size=64&output=png",
       Output::kPng, 64, kRed, 1, true},
      {"PNG smaller than P, within the range", OneIcon("/i.png", SolidPng(32, 32, kBlue)),
       "size=16..64..128&output=png", Output::kPng, 64, kBlue, 1, true},
      {"ICO: the entry for P",
       {{"/favicon.ico", File(ThreeEntryIco())}},
       "size=64&output=png",
       Output::kPng,
       64,
       kBlue,
       1,
       true},
      {"ICO: a smaller entry for a smaller P",
       {{"/favicon.ico", File(ThreeEntryIco())}},
       "size=16&output=png",
       Output::kPng,
       16,
       kRed,
       1,
       true},
      {"JPEG", OneIcon("/i.jpg", SolidJpeg(200, 200, kGreen)), "size=48&output=png", Output::kPng,
       48, kGreen, 6, true},
      {"GIF", OneIcon("/i.gif", SolidGif(100, 100, kRed)), "size=64&output=webp", Output::kWebp, 64,
       kRed, 1, true},
      {"BMP", OneIcon("/i.bmp", SolidBmp(80, 80, kBlue)), "size=64&output=png", Output::kPng, 64,
       kBlue, 1, true},
      {"SVG", OneIcon("/i.svg", SolidSvg(10, 10, kGreen)), "size=256&output=png", Output::kPng, 256,
       kGreen, 1, true},
      {"WebP", OneIcon("/i.webp", *webp), "size=64&output=png", Output::kPng, 64, kRed, 1, true},
      {"AVIF", OneIcon("/i.avif", *avif), "size=64&output=webp", Output::kWebp, 64, kBlue, 8, true},
      // Fitted inside the square, centred on transparency (checked further below).
      {"a 1600 x 896 logo", OneIcon("/logo.png", SolidPng(1600, 896, kRed)), "size=64&output=png",
       Output::kPng, 64, kRed, 1, false},
      {"no icon: the letter icon",
       {},
       "size=64&output=png",
       Output::kPng,
       64,
       kLetterGrey,
       0,
       false},
      {"no icon, as WebP", {}, "size=64&output=webp", Output::kWebp, 64, kLetterGrey, 0, false},
  };
  RunningPelorid p(WithFixtures());
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    Site site(c.files);
    const Response r = HttpRequest(p.port, "GET", Ready(site, c.query));
    EXPECT_EQ(r.header.Get("Content-Type"), render::ContentType(c.output));
    auto px = Decoded(r, c.output);
    ASSERT_TRUE(px.has_value()) << px.error();
    EXPECT_EQ(px->width, c.size);
    EXPECT_EQ(px->height, c.size);
    if (c.solid) {
      EXPECT_TRUE(AllNear(*px, c.centre, c.tolerance));
    } else if (c.centre == kLetterGrey) {
      // The letter icon's background, drawn at P, fills the square up to its corners.
      EXPECT_TRUE(Near(At(*px, 0, 0), kLetterGrey, 0));
      EXPECT_TRUE(Near(At(*px, c.size - 1, c.size - 1), kLetterGrey, 0));
    } else {
      // 896 / 1600 of 64 rows: 36, from row 14 to row 49.
      EXPECT_TRUE(Near(At(*px, 32, 32), kRed, 1));
      EXPECT_TRUE(Near(At(*px, 0, 15), kRed, 1));
      EXPECT_TRUE(Near(At(*px, 63, 48), kRed, 1));
      EXPECT_EQ(At(*px, 32, 12).a, 0);
      EXPECT_EQ(At(*px, 32, 51).a, 0);
    }
  }

  // An unreachable site has no icons either.
  const RefusedPort refused;
  const Response r =
      HttpRequest(p.port, "GET",
                  "/icon?url=127.0.0.1:" + std::to_string(refused.port()) + "&size=40&output=png");
  auto px = Decoded(r, Output::kPng);
  ASSERT_TRUE(px.has_value()) << px.error();
  EXPECT_EQ(px->width, 40);
  EXPECT_TRUE(Near(At(*px, 0, 0), kLetterGrey, 0));
}

TEST(ReadyIcon, EdgesStayCleanAndThePlateComesOnlyWhereNeeded) {
  Site disc(OneIcon("/disc.png", DiscPng(256, 256, kRed)));
  Site black(OneIcon("/glyph.svg", GlyphSvg(kBlack)));
  Site white(OneIcon("/glyph.svg", GlyphSvg(kWhite)));
  RunningPelorid p(WithFixtures());

  // Downscaled on premultiplied alpha: an edge pixel is the shape's colour, only less opaque,
  // never darkened by the transparent black around it.
  auto edges = Decoded(HttpRequest(p.port, "GET", Ready(disc, "size=64&output=png")), Output::kPng);
  ASSERT_TRUE(edges.has_value()) << edges.error();
  EXPECT_EQ(EdgeFault(*edges, kRed), "");

  struct {
    std::string name;
    const Site* site;
    std::string theme;
    std::optional<Colour> plate;  // at the middle of the top edge
  } cases[] = {
      {"a black glyph on a dark page", &black, "dark", kPlateOnDark},
      {"a black glyph on a light page", &black, "light", std::nullopt},
      {"a white glyph on a light page", &white, "light", kPlateOnLight},
      {"a colourful icon on a dark page", &disc, "dark", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Output output : {Output::kPng, Output::kWebp}) {
      const std::string query = std::string("size=64&theme=") + c.theme +
                                (output == Output::kPng ? "&output=png" : "&output=webp");
      auto px = Decoded(HttpRequest(p.port, "GET", Ready(*c.site, query)), output);
      ASSERT_TRUE(px.has_value()) << px.error();
      ASSERT_EQ(px->width, 64);
      if (c.plate) {
        EXPECT_TRUE(Near(At(*px, 32, 1), *c.plate, 1));
      } else {
        EXPECT_EQ(At(*px, 32, 1).a, 0);
      }
    }
  }
}

TEST(ReadyIcon, AnswersAConditionalRequestWith304) {
  Site site(OneIcon("/i.png", SolidPng(128, 128, kGreen)));
  RunningPelorid p(WithFixtures());
  const std::string target = Ready(site, "size=32&output=png");
  const Response first = HttpRequest(p.port, "GET", target);
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.header.Get("ETag");
  ASSERT_TRUE(etag.starts_with("\"")) << etag;
  EXPECT_NE(HttpRequest(p.port, "GET", Ready(site, "size=32&output=webp")).header.Get("ETag"),
            etag);

  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    const Response matching = HttpRequest(p.port, method, target, {{"If-None-Match", etag}});
    EXPECT_EQ(matching.status, 304);
    EXPECT_EQ(matching.body, "");
    EXPECT_EQ(matching.header.Get("ETag"), etag);
    EXPECT_EQ(matching.header.Values("Cache-Control"), Values{std::string(kMonth)});
  }
  const Response other = HttpRequest(p.port, "GET", target, {{"If-None-Match", "\"other\""}});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, first.body);
  const Response head = HttpRequest(p.port, "HEAD", target);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header.Get("ETag"), etag);
}

TEST(ReadyIcon, RefusesBadParametersWithoutCaching) {
  Site site(OneIcon("/i.png", SolidPng(64, 64, kRed)));
  RunningPelorid p(WithFixtures());
  struct {
    std::string target;
    std::string_view error;
  } cases[] = {
      {"/icon?size=64&output=gif", "need url parameter"},
      {"/icon?url=" + site.Host() + "&output=png", "bad size parameter"},
      {Ready(site, "size=64&output=gif"), "bad output parameter"},
      {Ready(site, "size=64&output=PNG"), "bad output parameter"},
      {Ready(site, "size=64&output=png&theme=blue"), "bad theme parameter"},
      {Ready(site, "size=0&output=png"), "bad size parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Response r = HttpRequest(p.port, "GET", c.target);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "{\"error\":\"" + std::string(c.error) + "\"}\n");
    EXPECT_EQ(r.header.Values("Cache-Control"), Values{});
  }
  EXPECT_EQ(site.Requests(), 0u);
}

// Without "output" nothing changes: "theme" alone and an empty "output" are the redirect of
// old.
TEST(ReadyIcon, WithoutOutputTheAnswerIsTheRedirect) {
  Site site(OneIcon("/i.png", SolidPng(64, 64, kRed)));
  RunningPelorid p(WithFixtures());
  const Response plain = HttpRequest(p.port, "GET", Ready(site, "size=64"));
  ASSERT_EQ(plain.status, 302);
  EXPECT_EQ(plain.header.Get("Location"), site.Url("/i.png"));
  for (const char* rest : {"size=64&theme=dark", "size=64&output=", "size=64&theme=blue"}) {
    SCOPED_TRACE(rest);
    const Response r = HttpRequest(p.port, "GET", Ready(site, rest));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header.Get("Location"), plain.header.Get("Location"));
    EXPECT_EQ(r.header.Values("Cache-Control"), plain.header.Values("Cache-Control"));
    EXPECT_EQ(r.header.Get("Content-Type"), plain.header.Get("Content-Type"));
    EXPECT_EQ(r.body, plain.body);
  }
}

// The value of a counter in the service's metrics; -1 when it is not there.
double Metric(const RunningPelorid& p, std::string_view name) {
  const std::string text = HttpRequest(p.port, "GET", "/metrics").body;
  const std::string line = "\n" + std::string(name) + " ";
  const auto at = text.find(line);
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(at + line.size()));
}

// A repeated request is a hit of the cache of answers: no discovery (the result cache keeps
// nothing here) and no render. Everything that changes the image is in the key.
TEST(ReadyIcon, RepeatedRequestsAreServedFromTheCacheOfAnswers) {
  Site site(OneIcon("/i.png", SolidPng(128, 128, kGreen)));
  Site empty({});
  RunningPelorid p(WithFixtures({{"CACHE_SIZE_MB", "0"}}));
  const std::string target = Ready(site, "size=64&output=png");
  const Response first = HttpRequest(p.port, "GET", target);
  ASSERT_EQ(first.status, 200);
  const std::size_t fetched = site.Requests();
  const Response again = HttpRequest(p.port, "GET", target);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(again.header.Get("ETag"), first.header.Get("ETag"));
  EXPECT_EQ(site.Requests(), fetched);
  EXPECT_EQ(Metric(p, "pelorid_renders_total"), 1);
  EXPECT_EQ(Metric(p, "pelorid_ready_icon_cache_hits_total"), 1);

  // Each of these changes the image, so none may be answered with another's.
  const std::string letters = Ready(empty, "size=64&output=png");
  const std::string variants[] = {
      Ready(site, "size=64&output=webp"),
      Ready(site, "size=64&output=png&theme=dark"),
      Ready(site, "size=32&output=png"),
      Ready(site, "size=16..64..128&output=png"),
      Ready(site, "size=64&output=png&formats=svg"),
      letters + "&fallback_icon_color=ff0000",
      letters + "&fallback_icon_url=" + site.Url("/i.png"),
  };
  std::vector<std::string> tags{first.header.Get("ETag")};
  for (const std::string& v : variants) {
    SCOPED_TRACE(v);
    const Response r = HttpRequest(p.port, "GET", v);
    ASSERT_EQ(r.status, 200) << r.body;
    tags.push_back(r.header.Get("ETag"));
  }
  // A theme, the range's minimum and "formats" change the image only for some sources (not
  // here), so only answers whose bytes must differ are compared; the renders show that none
  // was answered from another's entry.
  EXPECT_NE(tags[1], tags[0]);  // WebP
  EXPECT_NE(tags[3], tags[0]);  // 32 pixels
  EXPECT_NE(tags[5], tags[0]);  // no SVG among the sources: the letter icon
  EXPECT_NE(tags[6], tags[5]);  // the letter icon on red
  EXPECT_NE(tags[7], tags[6]);  // the fallback image
  const double renders = Metric(p, "pelorid_renders_total");
  // Each variant rendered anew, but the two PNG letter icons, drawn at P without a helper.
  EXPECT_EQ(renders, 1 + 5);

  // Concurrent misses for one key share one making of the answer.
  site.Hold();
  const std::string held = Ready(site, "size=100&output=png");
  std::vector<std::future<Response>> answers;
  for (int i = 0; i < 5; ++i) {
    answers.push_back(
        std::async(std::launch::async, [&] { return HttpRequest(p.port, "GET", held); }));
  }
  ASSERT_TRUE(WaitUntil([&] { return site.RequestsFor("/") > 0; }, std::chrono::seconds(10)));
  site.Release();
  std::vector<Response> got;
  for (auto& a : answers) got.push_back(a.get());
  for (const Response& r : got) {
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, got[0].body);
  }
  EXPECT_EQ(Metric(p, "pelorid_renders_total"), renders + 1);
}

TEST(ReadyIcon, FallsBackSourceBySourceToTheLetterIcon) {
  // Measured by its header as 64 x 64, but cut off: its render fails, the next source is drawn.
  Site broken(
      {{"/", File("<link rel=icon href=/cut.png><link rel=icon href=/good.png>", "text/html")},
       {"/cut.png", File(SolidPng(64, 64, kRed).substr(0, 60))},
       {"/good.png", File(SolidPng(200, 200, kGreen))}});
  Site empty({});
  Site small(OneIcon("/16.png", SolidPng(16, 16, kBlue)));
  Site images({{"/fallback.png", File(SolidPng(50, 50, kRed))},
               {"/page.html", File("<html>not an image</html>", "text/html")}});
  RunningPelorid p(WithFixtures());
  RunningPelorid noLetters(WithFixtures({{"DISABLE_LETTER_FALLBACK", "true"}}));

  struct {
    std::string name;
    const RunningPelorid* p;
    std::string target;
    Colour corner;  // of the answer at (0, 0)
  } cases[] = {
      {"a source that cannot be drawn gives way", &p, Ready(broken, "size=64&output=png"), kGreen},
      {"fallback_icon_url, converted", &p,
       Ready(empty, "size=64&output=png&fallback_icon_url=" + images.Url("/fallback.png")), kRed},
      {"a fallback that is no image: the letter icon", &p,
       Ready(empty, "size=64&output=png&fallback_icon_url=" + images.Url("/page.html")),
       kLetterGrey},
      {"the letter in the client's colour", &p,
       Ready(empty, "size=64&output=png&fallback_icon_color=1e3cc8"), kBlue},
      // Too small for the range, but its colour is the site's.
      {"the letter in the site's colour", &p,
       Ready(small, "size=64&output=png&fallback_icon_color=c81e28"), kBlue},
      {"a letter icon larger than letter-icon paths allow", &p, Ready(empty, "size=400&output=png"),
       kLetterGrey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = HttpRequest(c.p->port, "GET", c.target);
    auto px = Decoded(r, Output::kPng);
    ASSERT_TRUE(px.has_value()) << px.error();
    EXPECT_TRUE(Near(At(*px, 0, 0), c.corner, 1));
  }
  const Response none = HttpRequest(noLetters.port, "GET", Ready(empty, "size=64&output=png"));
  EXPECT_EQ(none.status, 204);
  EXPECT_EQ(none.body, "");
  EXPECT_EQ(none.header.Values("Cache-Control"), Values{std::string(kMonth)});
}

// The resident bytes of process `pid`.
std::int64_t ResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Hostile sources served by a site: each request is answered within the bounds (a P x P image,
// the letter icon where nothing could be drawn), "/up" keeps answering, nothing reaches the
// network from a helper, and the service itself does not keep their memory.
TEST(ReadyIcon, HostileSourcesCostBoundedTimeAndMemory) {
  Site probe({});
  const std::vector<HostileSource> corpus = HostileCorpus(probe.Origin());
  // Each source behind a page of its own: /N/ links /N/icon.
  Site site([&corpus](const Site&, const Request& r) -> Reply {
    const auto slash = r.target.find('/', 1);
    if (slash == std::string::npos) return Reply{404, {}, "no such page"};
    const std::size_t n = std::stoul(r.target.substr(1, slash - 1));
    if (n >= corpus.size()) return Reply{404, {}, "no such page"};
    if (r.target.substr(slash) == "/") {
      return File("<link rel=icon href=\"/" + std::to_string(n) + "/icon\">", "text/html");
    }
    return File(corpus[n].bytes);
  });
  // Under AddressSanitizer freed memory waits in a quarantine (256 MiB) before it is used
  // again, which would read as growth; a small one keeps the measure about the service. Other
  // builds ignore the variable.
  RunningPelorid p(WithFixtures({{"ASAN_OPTIONS", "quarantine_size_mb=8"}}));

  std::atomic<bool> done{false};
  std::atomic<std::int64_t> slowestUp{0};
  std::atomic<int> upFailures{0};
  std::thread prober([&] {
    while (!done) {
      const auto start = std::chrono::steady_clock::now();
      if (HttpRequest(p.port, "GET", "/up").status != 200) ++upFailures;
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      slowestUp = std::max<std::int64_t>(slowestUp, took);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::int64_t before = 0;
  // Once to reach a steady state (allocator pools, the caches' first entries), then measured;
  // each round asks at another size, so that none is answered from the cache.
  for (int round = 0; round < 3; ++round) {
    if (round == 1) before = ResidentBytes(p.process->pid());
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      SCOPED_TRACE(corpus[i].name);
      const int size = 48 + round;
      const auto start = std::chrono::steady_clock::now();
      const Response r = HttpRequest(p.port, "GET",
                                     "/icon?url=" + site.Host() + "/" + std::to_string(i) +
                                         "/&output=png&size=" + std::to_string(size));
      const auto took = std::chrono::steady_clock::now() - start;
      // A render may take a helper's deadline of one second, and a discovery its own limits.
      EXPECT_LT(took, std::chrono::seconds(8));
      auto px = Decoded(r, Output::kPng);
      ASSERT_TRUE(px.has_value()) << px.error();
      EXPECT_EQ(px->width, size);
      EXPECT_EQ(px->height, size);
    }
  }
  const std::int64_t growth = ResidentBytes(p.process->pid()) - before;
  done = true;
  prober.join();
  // The sources are megabytes each, and rendered answers a few KB: the service keeps none of
  // the sources' cost.
  EXPECT_LT(growth, std::int64_t{48} << 20);
  EXPECT_EQ(upFailures, 0);
  EXPECT_LT(slowestUp, 1000);
  EXPECT_EQ(probe.Requests(), 0u) << "a helper reached the network";
}

// The child processes of `pid` (the render helpers of a pelorid).
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t child; list >> child;) children.push_back(child);
  }
  return children;
}

// Whether process `pid` has ended: gone, or a zombie that nobody has reaped yet.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// A service killed outright leaves no helper behind: each sees its job socket end.
TEST(ReadyIcon, HelpersEndWithTheService) {
  RunningPelorid p(WithFixtures({{"RENDER_HELPERS", "3"}}));
  const std::vector<pid_t> helpers = Children(p.process->pid());
  ASSERT_EQ(helpers.size(), 3u);
  p.process->Signal(SIGKILL);
  ASSERT_TRUE(p.process->WaitForKillingSignal().has_value());
  for (pid_t helper : helpers) {
    EXPECT_TRUE(WaitUntil([helper] { return Ended(helper); }, std::chrono::seconds(5)))
        << "helper " << helper << " outlived the service";
  }
}

}  // namespace
}  // namespace pelorid
