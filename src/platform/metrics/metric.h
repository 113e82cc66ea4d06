#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metrics {

enum class MetricType { kCounter, kGauge, kHistogram, kUntyped };

// "counter", "gauge", "histogram" or "untyped", as the exposition's TYPE line names it.
std::string_view TypeName(MetricType type);

struct LabelPair {
  std::string name;
  std::string value;
  friend bool operator==(const LabelPair&, const LabelPair&) = default;
};

// One histogram bucket: the number of observations less than or equal to `upper_bound`.
struct Bucket {
  double upper_bound = 0;
  std::uint64_t cumulative_count = 0;
};

// A histogram's state at one moment. `buckets` are cumulative and leave out "+Inf", whose count
// is `count`.
struct HistogramData {
  std::uint64_t count = 0;
  double sum = 0;
  std::vector<Bucket> buckets;
};

// One series of a family: its labels, sorted by name, and its value.
struct Metric {
  std::vector<LabelPair> labels;
  // Counters, gauges and untyped metrics.
  double value = 0;
  // Histograms.
  std::optional<HistogramData> histogram;
};

// Every series of one metric name, as a registry gathers it.
struct MetricFamily {
  std::string name;
  std::string help;
  MetricType type = MetricType::kUntyped;
  std::vector<Metric> metrics;
};

// What a collector promises to produce: one family per Desc.
struct Desc {
  std::string name;
  std::string help;
  MetricType type = MetricType::kUntyped;
  std::vector<std::string> label_names;
};

// A source of metric families. Implementations must be safe for concurrent use: a registry
// calls Collect from every scrape at once while observations go on.
class Collector {
 public:
  virtual ~Collector() = default;
  // The families this collector produces; fixed for its life.
  virtual std::vector<Desc> Describe() const = 0;
  // Appends the current state of its families to `out`. A family may be left out (no series
  // yet, or its source is unreadable), never added beyond what Describe names.
  virtual void Collect(std::vector<MetricFamily>& out) const = 0;
};

// True for names matching [a-zA-Z_:][a-zA-Z0-9_:]*.
bool IsValidMetricName(std::string_view name);
// True for names matching [a-zA-Z_][a-zA-Z0-9_]* that do not begin with "__", which the
// exposition reserves for itself.
bool IsValidLabelName(std::string_view name);

}  // namespace platform::metrics
