// Renders one of the benchmark sources N times in this process, for instruction counts that a
// busy machine does not disturb:
//
//   valgrind --tool=callgrind render_count SOURCE SIZE 1
//   valgrind --tool=callgrind render_count SOURCE SIZE 11
//
// The difference of the two totals, divided by 10, is the cost of one cold render (start-up and
// the making of the source cancel out). SOURCE: png512, ico, jpeg512 or svg.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_sources.h"
#include "render/engine.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_count SOURCE SIZE COUNT\n");
    return 2;
  }
  int which = -1;
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(argv[1], render_bench::kSourceNames[i]) == 0) which = i;
  }
  const int size = std::atoi(argv[2]);
  const int count = std::atoi(argv[3]);
  if (which < 0 || size < 1 || count < 0) {
    std::fprintf(stderr, "render_count: bad source, size or count\n");
    return 2;
  }
  if (auto ok = render::StartEngine({.svg = true}); !ok) {
    std::fprintf(stderr, "render_count: %s\n", ok.error().message().c_str());
    return 1;
  }
  const render_bench::Source& source = render_bench::SourceFor(which);
  const render::Job job{.size = size, .kind = source.kind};
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    auto rendered = render::RenderIcon(source.bytes, job);
    if (!rendered) {
      std::fprintf(stderr, "render_count: %s\n", rendered.error().message().c_str());
      return 1;
    }
    bytes = rendered->bytes.size();
  }
  std::printf("%s at %d: %zu bytes\n", argv[1], size, bytes);
  return 0;
}
