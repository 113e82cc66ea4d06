/*
 * Keeps the set of collectors and turns their output into one ordered list of families. Register
 * checks a collector's descriptions first and then claims its names under the lock. Gather copies
 * the list under the same lock but collects and sorts outside it, so a slow collector holds up
 * neither registration nor another gathering.
 */
#include "platform/metrics/registry.h"

#include <algorithm>

#include "platform/metrics/process_collector.h"

namespace platform::metrics {

std::expected<void, Error> Registry::Register(std::shared_ptr<const Collector> collector) {
  if (!collector) return std::unexpected(Error("cannot register a null collector"));
  std::vector<Desc> descs = collector->Describe();
  // Holds views into `descs`, which must stay unchanged while this set is in use.
  std::set<std::string_view> own;
  for (const auto& d : descs) {
    if (!IsValidMetricName(d.name)) {
      return std::unexpected(Error("invalid metric name \"" + d.name + "\""));
    }
    for (const auto& l : d.label_names) {
      if (!IsValidLabelName(l)) {
        return std::unexpected(
            Error("invalid label name \"" + l + "\" of metric \"" + d.name + "\""));
      }
    }
    if (!own.insert(d.name).second) {
      return std::unexpected(Error("collector describes metric \"" + d.name + "\" twice"));
    }
  }
  // One lock spans the check and the insertion, so two collectors racing for a name cannot both
  // win. All names are checked before the first is inserted, so a clash leaves the registry as it
  // was.
  std::lock_guard lock(mu_);
  for (const auto& d : descs) {
    if (names_.contains(d.name)) {
      return std::unexpected(Error("metric \"" + d.name + "\" is already registered"));
    }
  }
  for (const auto& d : descs) names_.insert(d.name);
  collectors_.push_back(std::move(collector));
  return {};
}

std::vector<MetricFamily> Registry::Gather() const {
  std::vector<std::shared_ptr<const Collector>> collectors;
  {
    std::lock_guard lock(mu_);
    // The copied pointers keep each collector alive while it is collected.
    collectors = collectors_;
  }
  std::vector<MetricFamily> families;
  for (const auto& c : collectors) c->Collect(families);
  // Without this, the text format would write a TYPE line with no samples below it.
  std::erase_if(families, [](const MetricFamily& f) { return f.metrics.empty(); });
  std::sort(families.begin(), families.end(),
            [](const MetricFamily& a, const MetricFamily& b) { return a.name < b.name; });
  for (auto& f : families) {
    // Series of one family carry the same label names in the same order, so comparing the
    // values in turn orders them by label values.
    std::sort(f.metrics.begin(), f.metrics.end(), [](const Metric& a, const Metric& b) {
      // Values compare as text, so "10" sorts before "9".
      return std::lexicographical_compare(
          a.labels.begin(), a.labels.end(), b.labels.begin(), b.labels.end(),
          [](const LabelPair& x, const LabelPair& y) {
            return x.name != y.name ? x.name < y.name : x.value < y.value;
          });
    });
  }
  return families;
}

Registry& DefaultRegistry() {
  // Initialisation of a local static runs once even under concurrent first calls, and other
  // callers wait until the process collector is registered. Only the pointer is static, so no
  // destructor runs at exit.
  static Registry* const registry = [] {
    auto* r = new Registry;
    // The process collector's fixed names cannot clash in a fresh registry.
    (void)r->Register(NewProcessCollector());
    return r;
  }();
  return *registry;
}

}  // namespace platform::metrics
