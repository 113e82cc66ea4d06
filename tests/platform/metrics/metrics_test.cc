/*
 * Exercises counters, gauges and histograms, mainly through the vectors that hand out one child
 * per set of label values. New refuses bad names and buckets; binding labels then reaches a child,
 * which records values that are read back directly or through gatherOne. gatherOne registers the
 * collector in a registry of its own, so the series come out sorted and the tests share no state.
 * The last test has threads use one vector without any outside locking, which the vector and its
 * children must allow.
 */
#include "platform/metrics/metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/metrics/registry.h"

namespace platform::metrics {
namespace {

// The one family a collector gathers, with its series sorted as a registry sorts them.
MetricFamily gatherOne(std::shared_ptr<const Collector> c) {
  Registry r;
  EXPECT_TRUE(r.Register(c).has_value());
  auto families = r.Gather();
  EXPECT_EQ(families.size(), 1u);
  // A failed EXPECT does not end the test, so an empty result must not be indexed.
  return families.empty() ? MetricFamily{} : families[0];
}

std::vector<std::uint64_t> cumulative(const HistogramData& h) {
  std::vector<std::uint64_t> out;
  for (const auto& b : h.buckets) out.push_back(b.cumulative_count);
  return out;
}

TEST(Histogram, CountsEachObservationInTheFirstBucketNotBelowIt) {
  auto vec = HistogramVec::New({"h", "help", {0.25, 0.5, 1}}, {});
  ASSERT_TRUE(vec.has_value()) << vec.error().message();
  auto h = (*vec)->WithLabelValues({});
  ASSERT_TRUE(h.has_value());
  // A bound is inclusive: 0.25 belongs to le="0.25", the next double above it to le="0.5".
  for (double v : {0.0, 0.25, std::nextafter(0.25, 1.0), 1.0, 7.5}) (*h)->Observe(v);
  // 0 and 0.25 are within the bound 0.25, the next double within 0.5 and 1.0 within 1, which makes
  // the running counts 2, 3, 4. 7.5 is above them all and shows only in the total of 5, since the
  // snapshot lists no +Inf bucket.
  HistogramData d = (*h)->Snapshot();
  ASSERT_EQ(d.buckets.size(), 3u);
  EXPECT_EQ(d.buckets[0].upper_bound, 0.25);
  EXPECT_EQ(cumulative(d), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(d.count, 5u);
  EXPECT_DOUBLE_EQ(d.sum, 0.25 + std::nextafter(0.25, 1.0) + 1.0 + 7.5);

  // NaN fits no finite bucket; it must land in +Inf rather than the first bucket.
  (*h)->Observe(std::numeric_limits<double>::quiet_NaN());
  // No ordered comparison with NaN is true, so a search for the first bound not below it would
  // stop at index 0. The sum stays NaN from here on, which is why this observation comes last.
  d = (*h)->Snapshot();
  EXPECT_EQ(cumulative(d), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(d.count, 6u);
  EXPECT_TRUE(std::isnan(d.sum));
}

TEST(Histogram, BucketRulesAtCreation) {
  // An empty list means the defaults; otherwise the bounds must rise strictly, so equal, falling
  // or NaN bounds are refused.
  struct {
    std::vector<double> buckets;
    bool ok;
    size_t finite;  // bounds kept, "+Inf" excluded
  } cases[] = {
      {{}, true, std::size(kDefaultBuckets)},
      {{1, 2, std::numeric_limits<double>::infinity()}, true, 2},  // "+Inf" is not doubled
      {{1, 1}, false, 0},
      {{2, 1}, false, 0},
      {{1, std::numeric_limits<double>::quiet_NaN()}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.buckets));
    auto vec = HistogramVec::New({"h", "", c.buckets}, {});
    ASSERT_EQ(vec.has_value(), c.ok);
    // A refused vector holds an error and must not be dereferenced.
    if (!c.ok) continue;
    EXPECT_EQ((*(*vec)->WithLabelValues({}))->Snapshot().buckets.size(), c.finite);
  }
}

TEST(MetricVec, RefusesInvalidNamesAtCreation) {
  // Names may not be empty, start with a digit or hold a dash; labels may not begin with two
  // underscores, repeat or hold a colon.
  struct {
    std::string name;
    std::vector<std::string> labels;
  } bad[] = {
      {"", {}},        {"1abc", {}},       {"a-b", {}},    {"ok", {"1x"}},
      {"ok", {"__x"}}, {"ok", {"a", "a"}}, {"ok", {"le"}}, {"ok", {"a:b"}},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name + " " + ::testing::PrintToString(c.labels));
    // The empty bucket list selects the defaults, so only the name or the labels can be the ground
    // for refusal.
    EXPECT_FALSE(HistogramVec::New({c.name, "", {}}, c.labels).has_value());
  }
  // "le" is only reserved for histograms; colons belong in metric names only.
  EXPECT_TRUE(CounterVec::New({"a:b_total", ""}, {"le"}).has_value());
}

TEST(MetricVec, BindingChecksTheLabelCount) {
  auto vec = CounterVec::New({"c_total", ""}, {"code", "method"});
  ASSERT_TRUE(vec.has_value());
  EXPECT_FALSE((*vec)->WithLabelValues({"200"}).has_value());
  EXPECT_FALSE((*vec)->WithLabelValues({"200", "get", "x"}).has_value());
  EXPECT_FALSE((*vec)->WithLabelValues({"200", "\xff"}).has_value());  // not UTF-8
  auto a = (*vec)->WithLabelValues({"200", "get"});
  // With goes by name, so the reversed order still finds the child that WithLabelValues finds by
  // position.
  auto b = (*vec)->With({{"method", "get"}, {"code", "200"}});
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->get(), b->get()) << "the same values must give the same child";
  // The names must be exactly the declared ones: one missing or one extra is refused.
  EXPECT_FALSE((*vec)->With({{"code", "200"}}).has_value());
  EXPECT_FALSE((*vec)->With({{"code", "200"}, {"method", "get"}, {"x", "1"}}).has_value());
}

// Values that differ only in where one ends and the next begins must stay distinct series.
TEST(MetricVec, KeepsSeriesWithShiftedValuesApart) {
  auto vec = CounterVec::New({"c_total", ""}, {"a", "b"});
  ASSERT_TRUE(vec.has_value());
  (*(*vec)->WithLabelValues({"ab", "c"}))->Inc();
  (*(*vec)->WithLabelValues({"a", "bc"}))->Add(2);
  // Joined without a separator, both pairs would read "abc" and share one series holding 3. Series
  // sort by value, "a" before "ab", so the one made second comes first.
  MetricFamily f = gatherOne(*vec);
  ASSERT_EQ(f.metrics.size(), 2u);
  EXPECT_EQ(f.metrics[0].labels[0].value, "a");
  EXPECT_EQ(f.metrics[0].value, 2);
  EXPECT_EQ(f.metrics[1].value, 1);
}

TEST(MetricVec, CurriedViewSharesSeriesWithItsVector) {
  auto vec = HistogramVec::New({"h", "", {1}}, {"code", "method", "path"});
  ASSERT_TRUE(vec.has_value());
  // The view has path filled in and takes the two remaining values in their declared order.
  auto up = (*vec)->CurryWith({{"path", "/up"}});
  ASSERT_TRUE(up.has_value()) << up.error().message();
  EXPECT_FALSE((*up)->CurryWith({{"path", "/x"}}).has_value()) << "already bound";
  EXPECT_FALSE((*vec)->CurryWith({{"nope", "/x"}}).has_value()) << "not a label";
  EXPECT_FALSE((*up)->WithLabelValues({"200", "get", "/up"}).has_value())
      << "a bound label takes no value";

  (*(*up)->WithLabelValues({"200", "get"}))->Observe(0.5);
  (*(*vec)->WithLabelValues({"200", "get", "/up"}))->Observe(2);

  // Registering the unbound vector is enough to expose what the view observed.
  MetricFamily f = gatherOne(*vec);
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].labels,
            (std::vector<LabelPair>{{"code", "200"}, {"method", "get"}, {"path", "/up"}}));
  // Both observations reached one child: 0.5 lies within the bound 1, while 2 only adds to the
  // total.
  EXPECT_EQ(f.metrics[0].histogram->count, 2u);
  EXPECT_EQ(cumulative(*f.metrics[0].histogram), (std::vector<std::uint64_t>{1}));
}

TEST(MetricVec, SeriesLabelsAreSortedByName) {
  // Values are given in the declared order, "z" for zeta; only the output is sorted.
  auto vec = GaugeVec::New({"g", ""}, {"zeta", "alpha"});
  ASSERT_TRUE(vec.has_value());
  (*(*vec)->WithLabelValues({"z", "a"}))->Set(3);
  MetricFamily f = gatherOne(*vec);
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].labels, (std::vector<LabelPair>{{"alpha", "a"}, {"zeta", "z"}}));
  EXPECT_EQ(f.metrics[0].value, 3);
}

TEST(Counter, NeverGoesDown) {
  Counter c;
  c.Add(2.5);
  // Negative and NaN amounts are dropped without an error, which leaves 2.5 + 1.
  c.Add(-1);
  c.Add(std::numeric_limits<double>::quiet_NaN());
  c.Inc();
  EXPECT_EQ(c.Value(), 3.5);
}

// Observations race with each other and with new children being made; none may be lost.
TEST(MetricVec, ConcurrentObservationsAreAllCounted) {
  auto vec = HistogramVec::New({"h", "", {0.5}}, {"worker"});
  ASSERT_TRUE(vec.has_value());
  // kEach must stay even, as the checks below take exactly half of the observations for each
  // value.
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it; vec can be a reference since the threads are joined
    // before it goes. The child is looked up again on each pass, so that lookups race with the
    // making of children.
    threads.emplace_back([&vec, t] {
      for (int i = 0; i < kEach; ++i) {
        // Two shared children and one per thread.
        std::string label = i % 2 ? "shared" + std::to_string(i % 4) : std::to_string(t);
        (*(*vec)->WithLabelValues({label}))->Observe(i % 2 ? 1.0 : 0.25);
      }
    });
  }
  for (auto& th : threads) th.join();
  MetricFamily f = gatherOne(*vec);
  std::uint64_t count = 0, low = 0;
  double sum = 0;
  for (const auto& m : f.metrics) {
    count += m.histogram->count;
    low += m.histogram->buckets[0].cumulative_count;
    sum += m.histogram->sum;
  }
  // Odd i gives i % 4 of 1 or 3, two shared labels; even i uses the thread number, 0 to 3, which
  // makes six series.
  EXPECT_EQ(f.metrics.size(), size_t{kThreads} + 2);
  EXPECT_EQ(count, std::uint64_t{kThreads} * kEach);
  // The even half records 0.25, within the bound 0.5: 10000 of 20000.
  EXPECT_EQ(low, std::uint64_t{kThreads} * kEach / 2);
  // 4 * 2500 pairs of 1.0 and 0.25 make 12500. Quarters are exact in binary, so the order in which
  // the threads add them does not change the result.
  EXPECT_DOUBLE_EQ(sum, kThreads * (kEach / 2) * 1.25);
}

}  // namespace
}  // namespace platform::metrics
