#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/metrics/metric.h"

namespace platform::metrics {

// The collectors whose families make up one exposition. Safe for concurrent use; gathering does
// not block observations or other gatherings.
class Registry {
 public:
  // Adds `collector`. Fails, registering nothing, when one of its families has an invalid name or
  // label name, is described twice, or is already produced by a registered collector.
  std::expected<void, Error> Register(std::shared_ptr<const Collector> collector);

  // The current state of every family that has at least one series: families sorted by name,
  // series of a family sorted by their label values.
  std::vector<MetricFamily> Gather() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<const Collector>> collectors_;
  std::set<std::string, std::less<>> names_;
};

// The process-wide registry, made on first use with the process collector registered. Never
// destroyed, so handlers may use it until the process ends.
Registry& DefaultRegistry();

}  // namespace platform::metrics
