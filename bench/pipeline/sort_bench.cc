// sortIcons on lists of the sizes discoveries produce (a few dozen) and on a page that declares
// thousands of icons.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "tessaron/model/sorting.h"

namespace {

std::vector<tessaron::Icon> randomIcons(std::size_t n) {
  std::mt19937 rng(1);
  std::vector<tessaron::Icon> icons(n);
  for (auto& icon : icons) {
    icon.URL = "https://example.com/icons/" + std::to_string(rng() % 100000) + ".png";
    icon.Width = 16 << (rng() % 5);
    icon.Height = 16 << (rng() % 5);
    icon.Bytes = 100 + rng() % 50000;
  }
  return icons;
}

void BM_SortIcons(benchmark::State& state) {
  const auto icons = randomIcons(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto copy = icons;
    tessaron::sortIcons(copy, true);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortIcons)->Arg(8)->Arg(30)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
