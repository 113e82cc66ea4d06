// What a result-cache hit costs for a site with five icons: the stored form kept decoded (a
// copy of the icon list, image bytes shared) against the stored form kept as JSON text (one
// JSON decode with base64 image bytes).
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "tessaron/cache/stored_result.h"

namespace {

// Image sizes grow by 1500 bytes per icon, from 1500 to 7500, so the five come to 22500 bytes, or
// 30000 characters as base64.
tessaron::result FiveIcons() {
  tessaron::result r;
  for (int i = 0; i < 5; ++i) {
    tessaron::Icon icon;
    icon.URL = "https://www.example.com/static/icons/icon-" + std::to_string(i) + ".png";
    icon.Width = icon.Height = 16 << i;
    icon.Format = "png";
    std::string bytes(1500 * (i + 1), static_cast<char>('a' + i));
    // The size must be read here, because the move into ImageData below leaves bytes without a
    // dependable length.
    icon.Bytes = static_cast<std::int64_t>(bytes.size());
    icon.Sha1sum = std::string(40, 'f');
    icon.ImageData = std::make_shared<const std::string>(std::move(bytes));
    r.Icons.push_back(std::move(icon));
  }
  return r;
}

void BM_HitDecodedForm(benchmark::State& state) {
  auto stored = std::make_shared<const tessaron::result>(FiveIcons());
  for (auto _ : state) {
    // Copying the vector duplicates the strings of each icon, but for ImageData it copies only the
    // shared pointer.
    std::vector<tessaron::Icon> icons = stored->Icons;
    benchmark::DoNotOptimize(icons);
  }
}
BENCHMARK(BM_HitDecodedForm);

void BM_HitJSONForm(benchmark::State& state) {
  const std::string text = tessaron::resultJSON(FiveIcons());
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(text);
    std::vector<tessaron::Icon> icons;
    for (const auto& item : v.at("Icons").as_array()) {
      const auto& o = item.as_object();
      tessaron::Icon icon;
      icon.URL = o.at("url").as_string();
      icon.Width = o.at("width").as_int64();
      icon.Height = o.at("height").as_int64();
      icon.Format = o.at("format").as_string();
      icon.Bytes = o.at("bytes").as_int64();
      icon.Sha1sum = o.at("sha1sum").as_string();
      icon.ImageData = std::make_shared<const std::string>(
          platform::json::DecodeBase64(std::string_view(o.at("ImageData").as_string()))
              .value_or(std::string()));
      icons.push_back(std::move(icon));
    }
    benchmark::DoNotOptimize(icons);
  }
  state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_HitJSONForm);

}  // namespace

BENCHMARK_MAIN();
