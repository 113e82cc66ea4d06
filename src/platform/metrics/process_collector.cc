/*
 * Reports the standard metrics of one process by reading its entries under the proc directory anew
 * on each collection. Collect loads the stat and limits files, cuts them into fields with the
 * small parsers above it, and converts ticks and pages to seconds and bytes. Every step yields an
 * optional, so a source that is absent or malformed costs the metrics that depend on it and leaves
 * the others in place. The collector's own fields are set in the constructor and then only read,
 * so concurrent collections share no changing state.
 */
#include "platform/metrics/process_collector.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::metrics {
namespace {

// The static part of a metric family. Describe and add both build from these constants, so a
// described name and a collected name cannot drift apart.
struct Family {
  const char* name;
  const char* help;
  MetricType type;
};
constexpr Family kCPU{"process_cpu_seconds_total",
                      "Total user and system CPU time spent in seconds.", MetricType::kCounter};
constexpr Family kOpenFDs{"process_open_fds", "Number of open file descriptors.",
                          MetricType::kGauge};
constexpr Family kMaxFDs{"process_max_fds", "Maximum number of open file descriptors.",
                         MetricType::kGauge};
constexpr Family kVirtual{"process_virtual_memory_bytes", "Virtual memory size in bytes.",
                          MetricType::kGauge};
constexpr Family kVirtualMax{"process_virtual_memory_max_bytes",
                             "Maximum amount of virtual memory available in bytes.",
                             MetricType::kGauge};
constexpr Family kResident{"process_resident_memory_bytes", "Resident memory size in bytes.",
                           MetricType::kGauge};
constexpr Family kStart{"process_start_time_seconds",
                        "Start time of the process since unix epoch in seconds.",
                        MetricType::kGauge};
// Describe announces exactly this list, and a registry uses it to detect name clashes. A family
// that Collect emits must also be listed here, or its name is never reserved.
constexpr const Family* kFamilies[] = {&kCPU,        &kOpenFDs,  &kMaxFDs, &kVirtual,
                                       &kVirtualMax, &kResident, &kStart};

// An unlimited resource is reported as the largest 64-bit count, as other exporters do.
constexpr double kUnlimited = 18446744073709551615.0;

// unique_ptr does not call its deleter on a null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Files under /proc report a size of 0, so read until the end.
std::optional<std::string> readFile(const std::string& path) {
  // The "e" flag opens the descriptor close-on-exec, so a child program started meanwhile does not
  // inherit it.
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "re"));
  if (!f) return std::nullopt;
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
  // fread returns 0 both at the end and on an error. A partial file is rejected here so that
  // cut-off numbers are not parsed as whole ones.
  if (std::ferror(f.get())) return std::nullopt;
  return data;
}

// Accepts only plain decimal digits that fill the whole of `s`. Empty text, a minus sign, trailing
// characters such as in "12kB" and values beyond 64 bits all give nothing. Above 2^53 the double
// may be rounded.
std::optional<double> parseNumber(std::string_view s) {
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return static_cast<double>(v);
}

// Splits on runs of spaces, tabs and line feeds, so no field is empty: " S 1  2" gives "S", "1",
// "2". The views point into the text behind `s`, which must outlive them.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The soft limit of the row named `name` in a limits file, "unlimited" included. The kernel
// writes each name left-aligned in a column of 25, and names hold spaces, so the row is found by
// its whole padded name.
std::optional<double> softLimit(std::string_view limits, std::string_view name) {
  constexpr size_t kNameWidth = 25;
  size_t pos = 0;
  while (pos < limits.size()) {
    size_t end = limits.find('\n', pos);
    // A last line without a line feed still counts as a row.
    if (end == std::string_view::npos) end = limits.size();
    std::string_view line = limits.substr(pos, end - pos);
    pos = end + 1;
    // A line no longer than the name column has no value to read.
    if (line.size() <= kNameWidth) continue;
    std::string_view row = line.substr(0, kNameWidth);
    while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
    if (row != name) continue;
    // The soft limit comes first after the name, ahead of the hard limit. A row "Max open files"
    // followed by "1024 524288 files" gives 1024.
    auto f = fields(line.substr(kNameWidth));
    if (f.empty()) return std::nullopt;
    if (f[0] == "unlimited") return kUnlimited;
    return parseNumber(f[0]);
  }
  return std::nullopt;
}

// Finds the boot time in seconds since the epoch. A match counts only at the start of a line, so
// the same letters inside another word are passed over.
std::optional<double> bootTime(std::string_view stat) {
  size_t pos = stat.find("btime ");
  while (pos != std::string_view::npos && pos != 0 && stat[pos - 1] != '\n') {
    pos = stat.find("btime ", pos + 1);
  }
  if (pos == std::string_view::npos) return std::nullopt;
  // The 6 skips "btime " itself. Without a line feed the length comes out larger than the rest,
  // and substr stops at the end of the text.
  auto f = fields(stat.substr(pos + 6, stat.find('\n', pos) - pos - 6));
  if (f.empty()) return std::nullopt;
  return parseNumber(f[0]);
}

std::optional<double> countEntries(const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return std::nullopt;
  double n = 0;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    // The directory's links to itself and its parent are not descriptors.
    if (name != "." && name != "..") ++n;
  }
  return n;
}

// Appends a family with a single unlabelled sample, or nothing at all when the value is unknown,
// so a failed read is never reported as 0.
void add(std::vector<MetricFamily>& out, const Family& f, std::optional<double> value) {
  if (!value) return;
  out.push_back(MetricFamily{f.name, f.help, f.type, {Metric{{}, *value, std::nullopt}}});
}

class ProcessCollector final : public Collector {
 public:
  explicit ProcessCollector(ProcessCollectorOptions options)
      : dir_(options.proc + "/" + options.pid),
        system_stat_(options.proc + "/stat"),
        ticks_(static_cast<double>(::sysconf(_SC_CLK_TCK))),
        page_size_(static_cast<double>(::sysconf(_SC_PAGESIZE))) {}

  std::vector<Desc> Describe() const override {
    std::vector<Desc> d;
    for (const Family* f : kFamilies) d.push_back(Desc{f->name, f->help, f->type, {}});
    return d;
  }

  void Collect(std::vector<MetricFamily>& out) const override {
    std::optional<double> cpu, start, vsize, rss;
    // The fields are views into this string, which stays alive for the whole block.
    if (auto stat = readFile(dir_ + "/stat")) {
      // The command name is in parentheses and may itself hold spaces and parentheses; the
      // fields after the last ")" start with the state (field 3 of the file).
      size_t close = stat->rfind(')');
      if (close != std::string::npos) {
        auto f = fields(std::string_view(*stat).substr(close + 1));
        // Each index is the field's number in the file less 3, because the list starts at field 3:
        // utime is field 14, so 11.
        constexpr size_t kUtime = 11, kStime = 12, kStarttime = 19, kVsize = 20, kRss = 21;
        // rss has the highest index used, so this one check covers all five.
        if (f.size() > kRss) {
          auto utime = parseNumber(f[kUtime]), stime = parseNumber(f[kStime]);
          // With 100 ticks per second, 250 user and 50 system ticks give 3 seconds.
          if (utime && stime && ticks_ > 0) cpu = (*utime + *stime) / ticks_;
          vsize = parseNumber(f[kVsize]);
          if (auto pages = parseNumber(f[kRss])) rss = *pages * page_size_;
          auto since_boot = parseNumber(f[kStarttime]);
          auto boot = readFile(system_stat_);
          auto btime = boot ? bootTime(*boot) : std::nullopt;
          // The start is counted in ticks since boot: a boot time of 1700000000 and 5000 ticks at
          // 100 per second give 1700000050.
          if (since_boot && btime && ticks_ > 0) start = *btime + *since_boot / ticks_;
        }
      }
    }
    std::optional<double> max_fds, max_vm;
    if (auto limits = readFile(dir_ + "/limits")) {
      max_fds = softLimit(*limits, "Max open files");
      max_vm = softLimit(*limits, "Max address space");
    }
    add(out, kCPU, cpu);
    add(out, kOpenFDs, countEntries(dir_ + "/fd"));
    add(out, kMaxFDs, max_fds);
    add(out, kVirtual, vsize);
    add(out, kVirtualMax, max_vm);
    add(out, kResident, rss);
    add(out, kStart, start);
  }

 private:
  std::string dir_;
  std::string system_stat_;
  // Clock ticks per second. sysconf returns -1 on failure, hence the checks for a positive value
  // before each division.
  double ticks_;
  double page_size_;
};

}  // namespace

std::shared_ptr<const Collector> NewProcessCollector(ProcessCollectorOptions options) {
  return std::make_shared<ProcessCollector>(std::move(options));
}

}  // namespace platform::metrics
