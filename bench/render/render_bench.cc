// CPU per cold render (nothing cached between iterations): a 512 px PNG, a four-entry ICO and
// a 512 px JPEG to 64, and a plain SVG logo to 64 and 256; in this process, and through one
// helper process, whose own CPU time per render is the counter "helper_cpu_ms".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench_sources.h"
#include "render/engine.h"
#include "render/pool/render_pool.h"

namespace {

void InProcess(benchmark::State& state) {
  if (auto ok = render::StartEngine({.svg = true}); !ok) {
    state.SkipWithError(ok.error().message().c_str());
    return;
  }
  const render_bench::Source& source = render_bench::SourceFor(static_cast<int>(state.range(0)));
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
  state.SetLabel(render_bench::kSourceNames[state.range(0)]);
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
  const render_bench::Source& source = render_bench::SourceFor(static_cast<int>(state.range(0)));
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
  state.SetLabel(render_bench::kSourceNames[state.range(0)]);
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
