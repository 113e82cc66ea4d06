#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/error/error.h"
#include "platform/metrics/metric.h"

namespace platform::metrics {

// Label values by label name.
using Labels = std::map<std::string, std::string, std::less<>>;

struct Opts {
  std::string name;
  std::string help;
};

struct HistogramOpts {
  std::string name;
  std::string help;
  // Upper bounds, strictly increasing; "+Inf" is implicit. Empty means kDefaultBuckets.
  std::vector<double> buckets;
};

// Latency buckets in seconds that suit a typical network service.
inline constexpr double kDefaultBuckets[] = {.005, .01, .025, .05, .1, .25, .5, 1, 2.5, 5, 10};

// A value that only goes up. Safe for concurrent use; lock-free.
class Counter {
 public:
  void Inc() { Add(1); }
  // A counter never goes down: negative and NaN amounts are ignored.
  void Add(double v);
  double Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

// A value that goes up and down. Safe for concurrent use; lock-free.
class Gauge {
 public:
  void Set(double v) { value_.store(v, std::memory_order_relaxed); }
  void Inc() { Add(1); }
  void Dec() { Add(-1); }
  void Add(double v) { value_.fetch_add(v, std::memory_order_relaxed); }
  void Sub(double v) { Add(-v); }
  double Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

// Counts observations into buckets by upper bound and keeps their sum. Made by a HistogramVec.
// Observe is lock-free and safe for concurrent use; a snapshot's count always equals the sum of
// its buckets, while the sum may lag an observation that is under way.
class Histogram {
 public:
  void Observe(double v);
  HistogramData Snapshot() const;

 private:
  template <class M>
  friend class MetricVec;
  explicit Histogram(std::shared_ptr<const std::vector<double>> upper_bounds);

  std::shared_ptr<const std::vector<double>> upper_bounds_;
  // One count per bound plus one for "+Inf"; not cumulative, so an observation touches one.
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;
  std::atomic<double> sum_{0};
};

// A family of metrics of one kind that share a name and label names, one child per distinct
// combination of label values, made on first use. A view made by CurryWith binds some labels to
// fixed values and shares the children of the vector it came from.
//
// Safe for concurrent use: looking up an existing child takes a shared lock, making one takes
// an exclusive lock once.
template <class M>
class MetricVec final : public Collector {
 public:
  using Options = std::conditional_t<std::is_same_v<M, Histogram>, HistogramOpts, Opts>;

  // Fails when the name or a label name is invalid, a label name repeats, a histogram uses the
  // label "le" or its buckets are not strictly increasing.
  static std::expected<std::shared_ptr<MetricVec>, Error> New(Options opts,
                                                              std::vector<std::string> label_names);

  // The child for `values`, given for the labels not bound by CurryWith, in label order. Fails
  // when the number of values differs from the number of unbound labels or a value is not UTF-8.
  std::expected<std::shared_ptr<M>, Error> WithLabelValues(
      std::span<const std::string_view> values) const;
  std::expected<std::shared_ptr<M>, Error> WithLabelValues(
      std::initializer_list<std::string_view> values) const {
    return WithLabelValues(std::span<const std::string_view>(values.begin(), values.size()));
  }
  // The child for `labels`, which must name every unbound label and no other.
  std::expected<std::shared_ptr<M>, Error> With(const Labels& labels) const;

  // A view with `labels` bound in addition to those this one binds. Fails when a name is not
  // a label of the vector or is already bound, or a value is not UTF-8.
  std::expected<std::shared_ptr<MetricVec>, Error> CurryWith(const Labels& labels) const;

  std::vector<Desc> Describe() const override;
  // The series of every child, whichever view collects.
  void Collect(std::vector<MetricFamily>& out) const override;

  struct Core;
  MetricVec(std::shared_ptr<Core> core, std::vector<std::optional<std::string>> curried);

 private:
  std::shared_ptr<Core> core_;
  // One entry per label, in label order: the bound value or nothing.
  std::vector<std::optional<std::string>> curried_;
};

using CounterVec = MetricVec<Counter>;
using GaugeVec = MetricVec<Gauge>;
using HistogramVec = MetricVec<Histogram>;

extern template class MetricVec<Counter>;
extern template class MetricVec<Gauge>;
extern template class MetricVec<Histogram>;

}  // namespace platform::metrics
