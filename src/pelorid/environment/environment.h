#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelorid {

// Where the service's settings come from: the process environment, or one held in memory.
// Every reading rule (env_rules.h) reads through it, at start-up and, for the few settings
// looked up at each request, through PerRequestSettings.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value of variable `name`, or none when it is unset. Most reading rules take an empty
  // value for an unset one; ADDRESS does not. Safe for concurrent use.
  virtual std::optional<std::string> Lookup(std::string_view name) const = 0;
};

// The process environment, read afresh at each Lookup. The service never changes its own
// environment, so lookups from any thread are safe. The same object on every call.
std::shared_ptr<const Environment> processEnvironment();

// Variables held in memory, and nothing else: for tests, and for tools that show what a given
// environment would configure. Safe for concurrent use; a change shows at the next Lookup.
class MapEnvironment final : public Environment {
 public:
  MapEnvironment() = default;
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}

  std::optional<std::string> Lookup(std::string_view name) const override;
  void Set(std::string name, std::string value);
  void Unset(std::string_view name);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> vars_;  // under mu_
};

}  // namespace pelorid
