#include "pelorid/server/service_log.h"

#include <unistd.h>

namespace pelorid {

platform::log::LineLogger& serviceLog() {
  static platform::log::LineLogger log(STDOUT_FILENO, "server: ",
                                       platform::log::LineLogger::kDate |
                                           platform::log::LineLogger::kTime |
                                           platform::log::LineLogger::kMicroseconds);
  return log;
}

}  // namespace pelorid
