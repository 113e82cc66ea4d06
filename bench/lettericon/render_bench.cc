// Letter-icon rendering and the cached handler path, per call.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "lettericon/color.h"
#include "lettericon/path.h"
#include "lettericon/render.h"
#include "pelorid/lettericons/lettericon_handler.h"
#include "platform/http/header.h"

namespace {

// The same colour as EFC25D in the icon paths below, fully opaque.
constexpr lettericon::Color kGold{0xEF, 0xC2, 0x5D, 0xFF};

void BM_RenderPNG(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  // Runs before the loop, so its setup is not part of the time per render.
  lettericon::Init();
  std::string out;
  for (auto _ : state) {
    // Clearing normally keeps the capacity, so later passes write into memory the first one
    // allocated.
    out.clear();
    lettericon::StringSink sink(out);
    auto done = lettericon::RenderPNG("M", kGold, size, sink);
    if (!done) state.SkipWithError(done.error().message().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RenderPNG)->Arg(16)->Arg(144)->Arg(256)->Unit(benchmark::kMillisecond);

// Differs from the 256 case of BM_RenderPNG only in the letter, so the two times compare directly.
void BM_RenderPNGWide(benchmark::State& state) {
  lettericon::Init();
  std::string out;
  for (auto _ : state) {
    out.clear();
    lettericon::StringSink sink(out);
    (void)lettericon::RenderPNG("W", kGold, 256, sink);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderPNGWide)->Unit(benchmark::kMillisecond);

// The largest size for letters of much ink and many edges, which cost deflate the most.
void BM_RenderPNG256ByLetter(benchmark::State& state) {
  // The escaped entry is a single character of three UTF-8 bytes, so a letter outside ASCII is
  // measured too.
  static constexpr std::string_view kLetters[] = {"M", "W", "@", "\xE4\xB8\xAD", "&", "g"};
  const std::string_view letter = kLetters[state.range(0)];
  lettericon::Init();
  std::string out;
  for (auto _ : state) {
    out.clear();
    lettericon::StringSink sink(out);
    (void)lettericon::RenderPNG(letter, kGold, 256, sink);
    benchmark::DoNotOptimize(out.data());
  }
  // The benchmark argument is only an index, so the label tells which letter a row belongs to.
  state.SetLabel(std::string(letter));
  state.counters["bytes"] = static_cast<double>(out.size());
}
// The range must match the indexes of kLetters, 0 to 5 for six letters; a letter added there is
// not run until this is widened.
BENCHMARK(BM_RenderPNG256ByLetter)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// RenderSVG takes no pixel size, so there is one run rather than one per size.
void BM_RenderSVG(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    lettericon::StringSink sink(out);
    (void)lettericon::RenderSVG("M", kGold, sink);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderSVG);

// Uses the same path as BM_ServeCachedLetterIcon, so its time shows how much of that request goes
// to parsing.
void BM_ParseIconPath(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(lettericon::ParseIconPath("/lettericons/M-144-EFC25D.png"));
  }
}
BENCHMARK(BM_ParseIconPath);

// A writer that keeps only what the handler path costs: headers and one body copy.
class DiscardingWriter final : public platform::http::ResponseWriter {
 public:
  platform::http::Header& header() override { return header_; }
  void WriteHeader(int) override {}
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override {
    // Keeps the copy a real writer would make, then reports every byte as written so the caller
    // sees a complete write.
    body_.assign(bytes);
    return bytes.size();
  }
  void Abort() override {}
  bool aborted() const override { return false; }

 private:
  platform::http::Header header_;
  std::string body_;
};

// The handler's work for an icon already in the cache: parse, look up, headers, body copy.
void BM_ServeCachedLetterIcon(benchmark::State& state) {
  // Lives outside the loop so that an icon stored by one pass can serve the next; it starts empty,
  // so the first request cannot be a hit.
  pelorid::RenderCache cache(pelorid::kLetterIconCacheBytes);
  platform::http::Request r;
  r.method = "GET";
  r.path = "/lettericons/M-144-EFC25D.png";
  for (auto _ : state) {
    // A new writer for each request keeps headers from carrying over, and its empty body string
    // makes each pass pay for its own allocation.
    DiscardingWriter w;
    pelorid::serveLetterIcon(w, r, cache);
  }
  // Compare this with the iteration count: a much lower figure means the loop timed more than
  // cache hits.
  state.counters["hits"] = static_cast<double>(cache.stats().hits);
}
BENCHMARK(BM_ServeCachedLetterIcon);

}  // namespace

BENCHMARK_MAIN();
