#include "pelorid/environment/env_rules.h"

#include <cstdlib>

#include "platform/text/space.h"
#include "platform/text/split.h"

namespace pelorid {

std::string getenvPlain(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string getenvOrFallback(const char* name, std::string_view fallback) {
  std::string v = getenvPlain(name);
  if (platform::text::TrimUnicodeSpace(v).empty()) return std::string(fallback);
  return v;
}

bool switchFromEnv(const char* name) { return getenvOrFallback(name, "") == "true"; }

std::vector<std::string> stringSliceFromEnv(const char* name) {
  std::string v = getenvPlain(name);
  if (v.empty()) return {};
  return platform::text::Split(v, ',');
}

std::vector<std::string> splitFromEnv(const char* name) {
  return platform::text::Split(getenvPlain(name), ',');
}

}  // namespace pelorid
