#pragma once

#include <memory>
#include <string>

#include "platform/metrics/metric.h"

namespace platform::metrics {

// Where the process collector reads: `proc` + "/" + `pid` + "/stat", "/limits" and "/fd", and
// `proc` + "/stat" for the boot time.
struct ProcessCollectorOptions {
  std::string proc = "/proc";
  std::string pid = "self";
};

// The standard process metrics: process_cpu_seconds_total, process_open_fds, process_max_fds,
// process_virtual_memory_bytes, process_virtual_memory_max_bytes, process_resident_memory_bytes
// and process_start_time_seconds, read afresh at each collection. A metric whose source cannot be
// read is left out of that collection. Safe for concurrent use.
std::shared_ptr<const Collector> NewProcessCollector(ProcessCollectorOptions options = {});

}  // namespace platform::metrics
