#include "pelorid/environment/per_request.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "pelorid/environment/environment.h"

namespace pelorid {
namespace {

TEST(PerRequestSettings, EachSettingByItsRule) {
  struct {
    const char* name;
    std::optional<std::string> value;  // nullopt: unset
    bool (PerRequestSettings::*read)() const;
    bool want;
  } cases[] = {
      {"SERVER_MODE", std::nullopt, &PerRequestSettings::downloadMode, false},
      {"SERVER_MODE", "download", &PerRequestSettings::downloadMode, true},
      // The plain rule: exact, case and white space count.
      {"SERVER_MODE", "Download", &PerRequestSettings::downloadMode, false},
      {"SERVER_MODE", "download ", &PerRequestSettings::downloadMode, false},
      {"DISABLE_LETTER_FALLBACK", std::nullopt, &PerRequestSettings::letterFallbackDisabled, false},
      {"DISABLE_LETTER_FALLBACK", "true", &PerRequestSettings::letterFallbackDisabled, true},
      {"DISABLE_LETTER_FALLBACK", "TRUE", &PerRequestSettings::letterFallbackDisabled, false},
      {"SERVE_ASSETS_FROM_DISK", "true", &PerRequestSettings::assetsFromDisk, true},
      {"SERVE_ASSETS_FROM_DISK", " true", &PerRequestSettings::assetsFromDisk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value.value_or("(unset)"));
    auto env = std::make_shared<MapEnvironment>();
    if (c.value) env->Set(c.name, *c.value);
    const PerRequestSettings settings(env);
    EXPECT_EQ((settings.*c.read)(), c.want);
    // Read once, by the same rule.
    EXPECT_EQ((PerRequestSettings::ReadOnce(*env).*c.read)(), c.want);
  }
}

// Looked up at each call: a change to the environment shows at the next request.
TEST(PerRequestSettings, ReadsAtEachCall) {
  auto env = std::make_shared<MapEnvironment>();
  const PerRequestSettings settings(env);
  EXPECT_FALSE(settings.downloadMode());
  env->Set("SERVER_MODE", "download");
  EXPECT_TRUE(settings.downloadMode());
  env->Unset("SERVER_MODE");
  EXPECT_FALSE(settings.downloadMode());
}

// Read once: the values of that moment, whatever the environment says later.
TEST(PerRequestSettings, ReadOnceKeepsWhatItRead) {
  auto env = std::make_shared<MapEnvironment>();
  env->Set("SERVER_MODE", "download");
  env->Set("DISABLE_LETTER_FALLBACK", "true");
  const PerRequestSettings settings = PerRequestSettings::ReadOnce(*env);
  env->Unset("SERVER_MODE");
  env->Unset("DISABLE_LETTER_FALLBACK");
  env->Set("SERVE_ASSETS_FROM_DISK", "true");
  EXPECT_TRUE(settings.downloadMode());
  EXPECT_TRUE(settings.letterFallbackDisabled());
  EXPECT_FALSE(settings.assetsFromDisk());
}

TEST(PerRequestSettings, DefaultHasEverySettingOff) {
  const PerRequestSettings settings;
  EXPECT_FALSE(settings.downloadMode());
  EXPECT_FALSE(settings.letterFallbackDisabled());
  EXPECT_FALSE(settings.assetsFromDisk());
}

}  // namespace
}  // namespace pelorid
