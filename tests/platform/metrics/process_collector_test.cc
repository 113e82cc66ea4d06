#include "platform/metrics/process_collector.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/temp_dir.h"

namespace platform::metrics {
namespace {

namespace fs = std::filesystem;

std::map<std::string, double> collect(const Collector& c) {
  std::vector<MetricFamily> families;
  c.Collect(families);
  std::map<std::string, double> values;
  for (const auto& f : families) {
    EXPECT_EQ(f.metrics.size(), 1u) << f.name;
    EXPECT_EQ(f.type,
              f.name == "process_cpu_seconds_total" ? MetricType::kCounter : MetricType::kGauge);
    values[f.name] = f.metrics[0].value;
  }
  return values;
}

// A hand-made proc tree, so every value has a known answer.
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "42" / "fd");
    for (const char* fd : {"0", "1", "2", "7"}) std::ofstream(root_ / "42" / "fd" / fd);
    write("stat", "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n");
  }

  // The directory must exist already, since opening a stream creates only the file, and a failed
  // open goes unnoticed here.
  void write(const fs::path& rel, const std::string& text) { std::ofstream(root_ / rel) << text; }

  test_support::TempDir dir_;
  const fs::path& root_ = dir_.path();
};

TEST_F(FakeProc, ReadsStatLimitsAndDescriptors) {
  // The clock rate comes from the system, so the file is written in its terms: at 100 ticks a
  // second, 250 and 150 ticks make 4 seconds of CPU time, and 1000 ticks put the start 10 seconds
  // after the boot time 1700000000.
  long ticks = ::sysconf(_SC_CLK_TCK), page = ::sysconf(_SC_PAGESIZE);
  // The command name holds ") (" to catch a parser that splits at the first parenthesis.
  // Fields from the state on: utime 250 and stime 150 ticks, starttime 1000 ticks after boot,
  // vsize 123456789 bytes, rss 300 pages.
  write("42/stat",
        "42 (evil) (name) S 1 42 42 0 -1 4194560 100 0 0 0 " + std::to_string(ticks * 5 / 2) + " " +
            std::to_string(ticks * 3 / 2) + " 0 0 20 0 1 0 " + std::to_string(ticks * 10) +
            " 123456789 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
  // The first row begins like the wanted one and would give 9 to a parser that matches the prefix
  // alone. The soft limit is the one reported, 1024 and not 4096.
  write("42/limits",
        "Limit                     Soft Limit           Hard Limit           Units     \n"
        "Max open files base       9                    9                    files     \n"
        "Max open files            1024                 4096                 files     \n"
        "Max address space         unlimited            unlimited            bytes     \n");
  auto values = collect(*NewProcessCollector({root_.string(), "42"}));
  EXPECT_DOUBLE_EQ(values["process_cpu_seconds_total"], 4.0);
  EXPECT_DOUBLE_EQ(values["process_start_time_seconds"], 1700000010.0);
  EXPECT_EQ(values["process_virtual_memory_bytes"], 123456789);
  EXPECT_EQ(values["process_resident_memory_bytes"], 300.0 * page);
  EXPECT_EQ(values["process_open_fds"], 4);
  EXPECT_EQ(values["process_max_fds"], 1024);
  // An unlimited value is reported as the largest 64-bit number, which a double rounds to 2^64.
  EXPECT_EQ(values["process_virtual_memory_max_bytes"], 18446744073709551615.0);
}

TEST_F(FakeProc, LeavesOutWhatItCannotRead) {
  write("42/stat", "42 (truncated) S 1 2 3\n");
  auto values = collect(*NewProcessCollector({root_.string(), "42"}));
  // Absence is tested with count, because operator[] would insert a 0 and hide the difference.
  EXPECT_EQ(values.count("process_cpu_seconds_total"), 0u);
  EXPECT_EQ(values.count("process_max_fds"), 0u);  // no limits file
  EXPECT_EQ(values["process_open_fds"], 4);
  // The tree has no directory 43, so nothing at all may be reported.
  EXPECT_TRUE(collect(*NewProcessCollector({root_.string(), "43"})).empty());
}

TEST(ProcessCollector, ReadsThisProcess) {
  auto values = collect(*NewProcessCollector());
  rlimit nofile{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &nofile), 0);
  EXPECT_EQ(values["process_max_fds"], static_cast<double>(nofile.rlim_cur));
  EXPECT_GE(values["process_open_fds"], 3);
  EXPECT_GT(values["process_resident_memory_bytes"], 0);
  EXPECT_GE(values["process_virtual_memory_bytes"], values["process_resident_memory_bytes"]);
  // The upper bound below gets an extra second because the boot time is kept in whole seconds.
  double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Started before now, and not before the test binary could have been built.
  EXPECT_LE(values["process_start_time_seconds"], now + 1);
  // A missing start time would read as 0 and fail this bound.
  EXPECT_GT(values["process_start_time_seconds"], now - 24 * 3600);
}

}  // namespace
}  // namespace platform::metrics
