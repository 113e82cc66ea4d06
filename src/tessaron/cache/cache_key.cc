#include "tessaron/cache/cache_key.h"

#include <cstdio>
#include <ctime>

namespace tessaron {

std::string cacheKey(std::chrono::system_clock::time_point now, std::string_view siteURL) {
  // Every lookup needs the date, and localtime_r takes a process-wide lock: each thread keeps
  // the text of the last second it saw.
  struct DateOfSecond {
    std::time_t second = -1;
    char text[32] = {};
    int length = 0;
  };
  thread_local DateOfSecond cached;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  if (t != cached.second) {
    std::tm local{};
    localtime_r(&t, &local);
    cached.length = std::snprintf(cached.text, sizeof cached.text, "%d-%02d-%02d-",
                                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    cached.second = t;
  }
  std::string key;
  key.reserve(static_cast<std::size_t>(cached.length) + siteURL.size());
  key.append(cached.text, static_cast<std::size_t>(cached.length));
  key.append(siteURL);
  return key;
}

}  // namespace tessaron
