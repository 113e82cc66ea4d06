// CPU per cold render (nothing cached between iterations): a 512 px PNG, a four-entry ICO and
// a 512 px JPEG to 64, and a plain SVG logo to 64 and 256; in this process, and through one
// helper process, whose own CPU time per render is the counter "helper_cpu_ms".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "render/engine.h"
#include "render/pool/render_pool.h"
#include "support/image_builder.h"

namespace {

// A 512 x 512 RGBA PNG with a gradient and a soft-edged disc, so it compresses like a real icon
// rather than like a flat fill.
std::string LogoPng(int size) {
  test_support::PngLayout layout;
  layout.width = layout.height = static_cast<std::uint32_t>(size);
  for (int y = 0; y < size; ++y) {
    std::string row;
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - size / 2.0, y - size / 2.0) / (size * 0.45);
      const double a = std::clamp((1.0 - d) * 8.0, 0.0, 1.0);
      row += static_cast<char>(40 + 200 * x / size);
      row += static_cast<char>(80 + 100 * y / size);
      row += static_cast<char>(200);
      row += static_cast<char>(static_cast<int>(a * 255));
    }
    layout.rows.push_back(std::move(row));
  }
  return test_support::Png(layout);
}

std::string LogoJpeg(int size) {
  std::string samples;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      samples += static_cast<char>(40 + 200 * x / size);
      samples += static_cast<char>(80 + 100 * y / size);
      samples += static_cast<char>((x * y) % 256);
    }
  }
  return test_support::Jpeg(size, size, 3, samples, 90);
}

// 16, 32, 48 and 256 px PNG entries, as favicon generators write them.
std::string FaviconIco() {
  const int sizes[] = {16, 32, 48, 256};
  std::string entries[4];
  for (int i = 0; i < 4; ++i) entries[i] = LogoPng(sizes[i]);
  std::string out = test_support::Le32(0x00010000).substr(0, 4) + test_support::Le16(4);
  std::uint32_t offset = 6 + 4 * 16;
  for (int i = 0; i < 4; ++i) {
    out += static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]);
    out += static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]);
    out += std::string("\0\0", 2) + test_support::Le16(1) + test_support::Le16(32) +
           test_support::Le32(static_cast<std::uint32_t>(entries[i].size())) +
           test_support::Le32(offset);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const auto& e : entries) out += e;
  return out;
}

// A plain logo: a rounded square, a circle and a path, as a site's SVG icon often is.
const std::string kLogoSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" width=\"100\" "
    "height=\"100\"><rect x=\"4\" y=\"4\" width=\"92\" height=\"92\" rx=\"18\" fill=\"#1e6fd9\"/>"
    "<circle cx=\"50\" cy=\"42\" r=\"18\" fill=\"#fff\"/><path d=\"M20 86c6-18 18-26 30-26s24 8 "
    "30 26z\" fill=\"#fff\" opacity=\".9\"/></svg>";

struct Source {
  std::string bytes;
  render::SourceKind kind;
};

const Source& SourceFor(int which) {
  static const Source sources[] = {
      {LogoPng(512), render::SourceKind::kRaster},
      {FaviconIco(), render::SourceKind::kRaster},
      {LogoJpeg(512), render::SourceKind::kRaster},
      {kLogoSvg, render::SourceKind::kSvg},
  };
  return sources[which];
}

const char* kNames[] = {"png512", "ico", "jpeg512", "svg"};

void InProcess(benchmark::State& state) {
  if (auto ok = render::StartEngine({.svg = true}); !ok) {
    state.SkipWithError(ok.error().message().c_str());
    return;
  }
  const Source& source = SourceFor(static_cast<int>(state.range(0)));
  const render::Job job{.size = static_cast<int>(state.range(1)), .kind = source.kind};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto rendered = render::RenderIcon(source.bytes, job);
    if (!rendered) {
      state.SkipWithError(rendered.error().message().c_str());
      return;
    }
    bytes = rendered->bytes.size();
    benchmark::DoNotOptimize(rendered->bytes.data());
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

// CPU seconds the process `pid` has used so far, from /proc.
double CpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ThroughHelper(benchmark::State& state) {
  auto pool = render::RenderPool::Start({.helper = PELORID_RENDER_HELPER, .helpers = 1});
  if (!pool) {
    state.SkipWithError(pool.error().message().c_str());
    return;
  }
  const Source& source = SourceFor(static_cast<int>(state.range(0)));
  const auto bytes = std::make_shared<const std::string>(source.bytes);
  const render::Job job{.size = static_cast<int>(state.range(1)), .kind = source.kind};
  const int pid = (*pool)->HelperPids().at(0);
  const double cpu_before = CpuSeconds(pid);
  boost::asio::io_context ctx;
  for (auto _ : state) {
    auto done = boost::asio::co_spawn(ctx, (*pool)->Render(bytes, job), boost::asio::use_future);
    ctx.restart();
    ctx.run();
    auto rendered = done.get();
    if (!rendered) {
      state.SkipWithError(rendered.error().message().c_str());
      return;
    }
  }
  state.SetLabel(kNames[state.range(0)]);
  state.counters["helper_cpu_ms"] = benchmark::Counter((CpuSeconds(pid) - cpu_before) * 1000.0 /
                                                       static_cast<double>(state.iterations()));
}

void Cases(benchmark::internal::Benchmark* b) {
  b->Args({0, 64})->Args({1, 64})->Args({2, 64})->Args({3, 64})->Args({3, 256});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(InProcess)->Apply(Cases)->MeasureProcessCPUTime();
BENCHMARK(ThroughHelper)->Apply(Cases)->UseRealTime();

BENCHMARK_MAIN();
