/*
 * Checks which collectors a Registry accepts and how Gather orders what it returns. The first test
 * offers Register real counters and a fake collector with made-up descriptions, the second fills
 * series in scrambled order and reads the families back, and the third looks into the process-wide
 * registry. The first two tests build their own Registry, so their collectors stay out of
 * DefaultRegistry.
 */
#include "platform/metrics/registry.h"

#include <gtest/gtest.h>

#include "platform/metrics/metrics.h"

namespace platform::metrics {
namespace {

// Produces what it is told, to exercise the registry's own checks.
class FixedCollector : public Collector {
 public:
  explicit FixedCollector(std::vector<Desc> descs) : descs_(std::move(descs)) {}
  std::vector<Desc> Describe() const override { return descs_; }
  void Collect(std::vector<MetricFamily>&) const override {}

 private:
  std::vector<Desc> descs_;
};

TEST(Registry, RefusesClashingOrInvalidCollectorsWhole) {
  Registry r;
  auto a = CounterVec::New({"a_total", "A."}, {});
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(r.Register(*a).has_value());
  EXPECT_FALSE(r.Register(*a).has_value()) << "same collector twice";

  // One clashing family refuses the whole collector, so its other family stays free.
  auto clash = std::make_shared<FixedCollector>(std::vector<Desc>{
      {"b_total", "", MetricType::kCounter, {}}, {"a_total", "", MetricType::kCounter, {}}});
  EXPECT_FALSE(r.Register(clash).has_value());
  auto b = CounterVec::New({"b_total", "B."}, {});
  // Succeeds only if the refused collector left nothing behind. Its b_total came before the
  // clashing a_total, so names taken one by one during the check would still be held here.
  EXPECT_TRUE(r.Register(*b).has_value());

  // Each description is registered alone, so its one bad name, first the family's and then a
  // label's, is the only ground for refusal.
  for (const Desc& d : {Desc{"bad-name", "", MetricType::kGauge, {}},
                        Desc{"ok", "", MetricType::kGauge, {"bad-label"}}}) {
    SCOPED_TRACE(d.name);
    EXPECT_FALSE(r.Register(std::make_shared<FixedCollector>(std::vector<Desc>{d})).has_value());
  }
  // Here the clash lies inside one collector: "twice" was never registered before, so a comparison
  // with the families already held would not find it.
  EXPECT_FALSE(
      r.Register(std::make_shared<FixedCollector>(std::vector<Desc>{
                     {"twice", "", MetricType::kGauge, {}}, {"twice", "", MetricType::kGauge, {}}}))
          .has_value());
  EXPECT_FALSE(r.Register(nullptr).has_value());
}

TEST(Registry, GathersSortedFamiliesAndSeriesAndSkipsEmptyOnes) {
  Registry r;
  auto z = GaugeVec::New({"z_gauge", ""}, {"k"});
  auto a = CounterVec::New({"a_total", ""}, {"k"});
  auto empty = HistogramVec::New({"m_seconds", "", {}}, {"k"});
  ASSERT_TRUE(z && a && empty);
  for (auto c : std::initializer_list<std::shared_ptr<const Collector>>{*z, *a, *empty}) {
    ASSERT_TRUE(r.Register(c).has_value());
  }
  for (const char* k : {"b", "a", "c"}) (*(*a)->WithLabelValues({k}))->Inc();
  (*(*z)->WithLabelValues({"x"}))->Set(1);

  auto families = r.Gather();
  // Three collectors give two families, because m_seconds has a label and no series was ever
  // created for it.
  ASSERT_EQ(families.size(), 2u);
  EXPECT_EQ(families[0].name, "a_total");
  EXPECT_EQ(families[1].name, "z_gauge");
  ASSERT_EQ(families[0].metrics.size(), 3u);
  EXPECT_EQ(families[0].metrics[0].labels[0].value, "a");
  EXPECT_EQ(families[0].metrics[1].labels[0].value, "b");
  EXPECT_EQ(families[0].metrics[2].labels[0].value, "c");
}

TEST(Registry, DefaultRegistryCarriesTheProcessMetrics) {
  auto families = DefaultRegistry().Gather();
  std::vector<std::string> names;
  for (const auto& f : families) names.push_back(f.name);
  // Looks up each name instead of comparing the whole list, since other code in the process may
  // add families to this registry.
  for (const char* want : {"process_cpu_seconds_total", "process_max_fds", "process_open_fds",
                           "process_resident_memory_bytes", "process_start_time_seconds",
                           "process_virtual_memory_bytes", "process_virtual_memory_max_bytes"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  }
  EXPECT_EQ(&DefaultRegistry(), &DefaultRegistry());
}

}  // namespace
}  // namespace platform::metrics
