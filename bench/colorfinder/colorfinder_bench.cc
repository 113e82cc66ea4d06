// Time of one main-colour search: a typical icon, and the worst image the decoders let through
// (4096 x 4096, every pixel a colour of its own).

#include <benchmark/benchmark.h>

#include "colorfinder/colorfinder.h"

namespace {

using platform::image::Image;
using platform::image::Rect;
using platform::image::Rgba;

Image distinctColours(int size) {
  Image img(Rect{0, 0, size, size});
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const auto n = static_cast<unsigned>(y * size + x);
      img.Set(x, y,
              Rgba{static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                   static_cast<std::uint8_t>(n), 255});
    }
  }
  return img;
}

void BM_FindMainColor(benchmark::State& state) {
  const Image img = distinctColours(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    colorfinder::ColorFinder finder;
    benchmark::DoNotOptimize(finder.FindMainColor(img));
  }
}
BENCHMARK(BM_FindMainColor)->Arg(64)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
