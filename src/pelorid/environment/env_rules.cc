#include "pelorid/environment/env_rules.h"

#include "platform/strconv/strconv.h"
#include "platform/text/space.h"
#include "platform/text/split.h"

namespace pelorid {

std::string getenvPlain(const Environment& env, std::string_view name) {
  return env.Lookup(name).value_or("");
}

std::string getenvOrFallback(const Environment& env, std::string_view name,
                             std::string_view fallback) {
  std::string v = getenvPlain(env, name);
  if (platform::text::TrimUnicodeSpace(v).empty()) return std::string(fallback);
  return v;
}

std::expected<std::int64_t, platform::Error> integerFromEnv(const Environment& env,
                                                            std::string_view name,
                                                            std::int64_t fallback, std::int64_t low,
                                                            std::int64_t high,
                                                            std::string_view what) {
  const std::string raw = getenvOrFallback(env, name, std::to_string(fallback));
  auto value = platform::strconv::ParseInt(raw);
  if (!value || *value < low || *value > high) {
    return std::unexpected(
        platform::Error(std::string(name) + ": not " + std::string(what) + ": \"" + raw + "\""));
  }
  return *value;
}

bool switchFromEnv(const Environment& env, std::string_view name) {
  return getenvOrFallback(env, name, "") == "true";
}

std::vector<std::string> stringSliceFromEnv(const Environment& env, std::string_view name) {
  std::string v = getenvPlain(env, name);
  if (v.empty()) return {};
  return platform::text::Split(v, ',');
}

std::vector<std::string> splitFromEnv(const Environment& env, std::string_view name) {
  return platform::text::Split(getenvPlain(env, name), ',');
}

}  // namespace pelorid
