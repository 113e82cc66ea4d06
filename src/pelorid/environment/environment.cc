#include "pelorid/environment/environment.h"

#include <cstdlib>

namespace pelorid {
namespace {

class processEnv final : public Environment {
 public:
  std::optional<std::string> Lookup(std::string_view name) const override {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }
};

}  // namespace

std::shared_ptr<const Environment> processEnvironment() {
  static const std::shared_ptr<const Environment> env = std::make_shared<const processEnv>();
  return env;
}

std::optional<std::string> MapEnvironment::Lookup(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

void MapEnvironment::Set(std::string name, std::string value) {
  std::lock_guard lock(mu_);
  vars_.insert_or_assign(std::move(name), std::move(value));
}

void MapEnvironment::Unset(std::string_view name) {
  std::lock_guard lock(mu_);
  if (auto it = vars_.find(name); it != vars_.end()) vars_.erase(it);
}

}  // namespace pelorid
