#include "platform/metrics/metrics.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <set>
#include <shared_mutex>
#include <unordered_map>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::metrics {
namespace {

bool isNameStart(char c) { return text::IsAsciiAlpha(c) || c == '_'; }

// Joins label values into a map key. 0xff never occurs in UTF-8, so keys cannot collide.
constexpr char kKeySeparator = '\xff';

// Whatever is neither Counter nor Gauge counts as a histogram, so a further metric type needs its
// own line here.
template <class M>
constexpr MetricType typeOf() {
  if constexpr (std::is_same_v<M, Counter>) return MetricType::kCounter;
  if constexpr (std::is_same_v<M, Gauge>) return MetricType::kGauge;
  return MetricType::kHistogram;
}

// Returns the finite upper bounds to use, or an error. An empty list means the defaults, while a
// list holding just "+Inf" ends up empty and is valid: every observation then goes to the implicit
// last bucket.
std::expected<std::vector<double>, Error> checkBuckets(std::vector<double> buckets) {
  if (buckets.empty()) buckets.assign(std::begin(kDefaultBuckets), std::end(kDefaultBuckets));
  // "+Inf" is always there; a caller that lists it gets it once.
  if (std::isinf(buckets.back()) && buckets.back() > 0) buckets.pop_back();
  for (size_t i = 0; i < buckets.size(); ++i) {
    if (std::isnan(buckets[i])) return std::unexpected(Error("histogram bucket is NaN"));
    // Written as a negated "less than" so that equal neighbours are refused too. Observe searches
    // the bounds by bisection and depends on this order.
    if (i > 0 && !(buckets[i - 1] < buckets[i])) {
      return std::unexpected(Error("histogram buckets must be in increasing order"));
    }
  }
  return buckets;
}

}  // namespace

std::string_view TypeName(MetricType type) {
  switch (type) {
    case MetricType::kCounter:
      return "counter";
    case MetricType::kGauge:
      return "gauge";
    case MetricType::kHistogram:
      return "histogram";
    case MetricType::kUntyped:
      break;
  }
  // Reached by kUntyped and by any value outside the enumerators. The switch has no default, which
  // lets a compiler warn when a new enumerator is not handled.
  return "untyped";
}

bool IsValidMetricName(std::string_view name) {
  if (name.empty() || !(isNameStart(name[0]) || name[0] == ':')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return isNameStart(c) || text::IsAsciiDigit(c) || c == ':'; });
}

bool IsValidLabelName(std::string_view name) {
  if (name.empty() || !isNameStart(name[0]) || name.starts_with("__")) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return isNameStart(c) || text::IsAsciiDigit(c); });
}

void Counter::Add(double v) {
  // The negated form also drops NaN, which a plain "v < 0" would let through to turn the total
  // into NaN for good.
  if (!(v >= 0)) return;
  value_.fetch_add(v, std::memory_order_relaxed);
}

// Allocates one counter per bound plus a last one for "+Inf". The size is read from the member
// because the parameter has already been moved from, so upper_bounds_ must be declared before
// counts_.
Histogram::Histogram(std::shared_ptr<const std::vector<double>> upper_bounds)
    : upper_bounds_(std::move(upper_bounds)),
      counts_(new std::atomic<std::uint64_t>[upper_bounds_->size() + 1]) {
  for (size_t i = 0; i <= upper_bounds_->size(); ++i) counts_[i].store(0);
}

void Histogram::Observe(double v) {
  const auto& bounds = *upper_bounds_;
  // The first bound not below v; NaN compares false with every bound and lands in "+Inf".
  auto it = std::partition_point(bounds.begin(), bounds.end(), [v](double b) { return !(b >= v); });
  // Counts only the one bucket the value falls in; Snapshot does the adding up. With bounds 1, 2,
  // 5, a value of 2 goes to index 1 and 7 goes to index 3, the "+Inf" slot.
  counts_[it - bounds.begin()].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(v, std::memory_order_relaxed);
}

// Turns the separate bucket counts into running totals: counts 2, 0, 1 and 4 for "+Inf" give
// buckets 2, 2, 3 and a count of 7. The count comes from the same loads as the buckets, so it
// cannot fall below the last one even while observations go on. The sum is loaded separately and
// may differ from the count by observations in progress.
HistogramData Histogram::Snapshot() const {
  HistogramData data;
  const auto& bounds = *upper_bounds_;
  data.buckets.reserve(bounds.size());
  std::uint64_t cumulative = 0;
  for (size_t i = 0; i < bounds.size(); ++i) {
    cumulative += counts_[i].load(std::memory_order_relaxed);
    data.buckets.push_back(Bucket{bounds[i], cumulative});
  }
  data.count = cumulative + counts_[bounds.size()].load(std::memory_order_relaxed);
  data.sum = sum_.load(std::memory_order_relaxed);
  return data;
}

// The state shared by a vector and all views curried from it. The description, by_name and
// upper_bounds are set in New before the Core is shared and are read without a lock; mu guards
// children.
template <class M>
struct MetricVec<M>::Core {
  Desc desc;
  // Label positions in the order of their names, for the sorted label pairs of a series.
  std::vector<size_t> by_name;
  std::shared_ptr<const std::vector<double>> upper_bounds;  // histograms only

  struct Child {
    // One value per label, in declared order, including the values bound by currying.
    std::vector<std::string> values;
    std::shared_ptr<M> metric;
  };
  mutable std::shared_mutex mu;
  std::unordered_map<std::string, Child> children;

  // Every histogram of the family points to the same bounds, so their buckets always line up.
  std::shared_ptr<M> make() const {
    if constexpr (std::is_same_v<M, Histogram>) {
      return std::shared_ptr<Histogram>(new Histogram(upper_bounds));
    } else {
      return std::make_shared<M>();
    }
  }
};

template <class M>
MetricVec<M>::MetricVec(std::shared_ptr<Core> core, std::vector<std::optional<std::string>> curried)
    : core_(std::move(core)), curried_(std::move(curried)) {}

template <class M>
std::expected<std::shared_ptr<MetricVec<M>>, Error> MetricVec<M>::New(
    Options opts, std::vector<std::string> label_names) {
  if (!IsValidMetricName(opts.name)) {
    return std::unexpected(Error("invalid metric name \"" + opts.name + "\""));
  }
  // The views point into label_names, which must stay untouched while this set is in use.
  std::set<std::string_view> seen;
  for (const auto& l : label_names) {
    if (!IsValidLabelName(l)) return std::unexpected(Error("invalid label name \"" + l + "\""));
    if (!seen.insert(l).second) return std::unexpected(Error("duplicate label name \"" + l + "\""));
    if (typeOf<M>() == MetricType::kHistogram && l == "le") {
      return std::unexpected(Error("label \"le\" is reserved for histogram buckets"));
    }
  }
  auto core = std::make_shared<Core>();
  if constexpr (std::is_same_v<M, Histogram>) {
    auto buckets = checkBuckets(std::move(opts.buckets));
    if (!buckets) {
      return std::unexpected(Error::Wrap("histogram \"" + opts.name + "\"", buckets.error()));
    }
    core->upper_bounds = std::make_shared<const std::vector<double>>(std::move(*buckets));
  }
  core->by_name.resize(label_names.size());
  std::iota(core->by_name.begin(), core->by_name.end(), size_t{0});
  // For labels "method", "code" this gives 1, 0. It must run before label_names is moved into the
  // description below, as the comparison reads it.
  std::sort(core->by_name.begin(), core->by_name.end(),
            [&](size_t a, size_t b) { return label_names[a] < label_names[b]; });
  size_t n = label_names.size();
  core->desc =
      Desc{std::move(opts.name), std::move(opts.help), typeOf<M>(), std::move(label_names)};
  // One empty slot per label: nothing is bound yet.
  return std::make_shared<MetricVec>(std::move(core), std::vector<std::optional<std::string>>(n));
}

template <class M>
std::expected<std::shared_ptr<M>, Error> MetricVec<M>::WithLabelValues(
    std::span<const std::string_view> values) const {
  // The caller supplies values only for labels that are not bound, in declared order.
  size_t unbound = std::count(curried_.begin(), curried_.end(), std::nullopt);
  if (values.size() != unbound) {
    return std::unexpected(Error("metric \"" + core_->desc.name + "\" expects " +
                                 std::to_string(unbound) + " label values, got " +
                                 std::to_string(values.size())));
  }
  std::string key;
  auto next = values.begin();
  // Merges bound and passed values into declared order, so a curried view and the full vector
  // build the same key for the same series. The separator after each value keeps "a", "bc" apart
  // from "ab", "c". Without labels the key is empty and there is a single series.
  for (const auto& bound : curried_) {
    key.append(bound ? std::string_view(*bound) : *next++);
    key.push_back(kKeySeparator);
  }
  {
    // The lookup may run before the UTF-8 check: stored keys hold only valid values and exactly
    // one 0xff per label, so an invalid value cannot match one.
    std::shared_lock lock(core_->mu);
    if (auto it = core_->children.find(key); it != core_->children.end()) return it->second.metric;
  }
  // A new series: check what goes into the exposition once, outside the hot path.
  std::vector<std::string> all;
  all.reserve(curried_.size());
  next = values.begin();
  for (const auto& bound : curried_) {
    all.emplace_back(bound ? std::string_view(*bound) : *next++);
    if (!text::IsValidUtf8(all.back())) {
      return std::unexpected(
          Error("label value of metric \"" + core_->desc.name + "\" is not valid UTF-8"));
    }
  }
  std::unique_lock lock(core_->mu);
  // Another thread may have added the series since the shared lock was released. In that case
  // inserted is false, the values collected here are dropped and both callers get the same metric.
  auto [it, inserted] = core_->children.try_emplace(std::move(key));
  if (inserted) it->second = typename Core::Child{std::move(all), core_->make()};
  return it->second.metric;
}

// Puts the named values into declared order, skipping bound labels, and leaves the rest to
// WithLabelValues. The views refer to strings in labels, which outlive the call.
template <class M>
std::expected<std::shared_ptr<M>, Error> MetricVec<M>::With(const Labels& labels) const {
  const auto& names = core_->desc.label_names;
  std::vector<std::string_view> values;
  size_t used = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (curried_[i]) continue;
    auto it = labels.find(names[i]);
    if (it == labels.end()) {
      return std::unexpected(
          Error("metric \"" + core_->desc.name + "\" needs label \"" + names[i] + "\""));
    }
    values.push_back(it->second);
    ++used;
  }
  // Each unbound label was found, so a larger map must hold an unknown or an already bound name.
  if (used != labels.size()) {
    return std::unexpected(
        Error("metric \"" + core_->desc.name + "\" got labels it does not have or has bound"));
  }
  return WithLabelValues(std::span<const std::string_view>(values));
}

template <class M>
std::expected<std::shared_ptr<MetricVec<M>>, Error> MetricVec<M>::CurryWith(
    const Labels& labels) const {
  const auto& names = core_->desc.label_names;
  // Works on a copy, so this vector keeps its own bindings and an error part-way changes nothing.
  auto curried = curried_;
  for (const auto& [name, value] : labels) {
    auto pos = std::find(names.begin(), names.end(), name);
    if (pos == names.end()) {
      return std::unexpected(
          Error("metric \"" + core_->desc.name + "\" has no label \"" + name + "\""));
    }
    auto& slot = curried[pos - names.begin()];
    if (slot) {
      return std::unexpected(
          Error("label \"" + name + "\" of metric \"" + core_->desc.name + "\" is already bound"));
    }
    if (!text::IsValidUtf8(value)) {
      return std::unexpected(
          Error("label value of metric \"" + core_->desc.name + "\" is not valid UTF-8"));
    }
    slot = value;
  }
  // Shares the Core instead of copying it: series made through the new view also show up in this
  // one.
  return std::make_shared<MetricVec>(core_, std::move(curried));
}

template <class M>
std::vector<Desc> MetricVec<M>::Describe() const {
  return {core_->desc};
}

// Reports every series of the Core, even when called on a curried view. The order follows the hash
// map and is not sorted.
template <class M>
void MetricVec<M>::Collect(std::vector<MetricFamily>& out) const {
  std::vector<typename Core::Child> children;
  {
    std::shared_lock lock(core_->mu);
    children.reserve(core_->children.size());
    // Copies the shared pointers, not the metrics, so each metric stays alive and readable once
    // the lock is gone.
    for (const auto& [key, child] : core_->children) children.push_back(child);
  }
  if (children.empty()) return;
  MetricFamily family{core_->desc.name, core_->desc.help, core_->desc.type, {}};
  family.metrics.reserve(children.size());
  for (const auto& child : children) {
    Metric m;
    m.labels.reserve(child.values.size());
    for (size_t i : core_->by_name) {
      m.labels.push_back(LabelPair{core_->desc.label_names[i], child.values[i]});
    }
    if constexpr (std::is_same_v<M, Histogram>) {
      m.histogram = child.metric->Snapshot();
    } else {
      m.value = child.metric->Value();
    }
    family.metrics.push_back(std::move(m));
  }
  out.push_back(std::move(family));
}

// The member templates are defined in this source file, so only the types instantiated here can be
// linked from elsewhere.
template class MetricVec<Counter>;
template class MetricVec<Gauge>;
template class MetricVec<Histogram>;

}  // namespace platform::metrics
