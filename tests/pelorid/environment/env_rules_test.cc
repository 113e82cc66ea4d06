#include "pelorid/environment/env_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorid {
namespace {

class EnvTest : public ::testing::Test {
 protected:
  void Set(const char* value) { env_.Set("PELORID_TEST_VAR", value); }
  MapEnvironment env_;
};

TEST_F(EnvTest, FallbackRule) {
  EXPECT_EQ(getenvOrFallback(env_, "PELORID_TEST_VAR", "500"), "500");
  Set("   ");
  EXPECT_EQ(getenvOrFallback(env_, "PELORID_TEST_VAR", "500"), "500");
  Set(" 500");
  EXPECT_EQ(getenvOrFallback(env_, "PELORID_TEST_VAR", "x"), " 500");  // kept untrimmed
}

TEST_F(EnvTest, SwitchIsOnOnlyForExactlyTrue) {
  for (const char* off : {"TRUE", "True", " true", "true ", "1", "yes", ""}) {
    Set(off);
    EXPECT_FALSE(switchFromEnv(env_, "PELORID_TEST_VAR")) << off;
  }
  Set("true");
  EXPECT_TRUE(switchFromEnv(env_, "PELORID_TEST_VAR"));
}

TEST_F(EnvTest, ListAndSplitRules) {
  EXPECT_TRUE(stringSliceFromEnv(env_, "PELORID_TEST_VAR").empty());
  EXPECT_EQ(splitFromEnv(env_, "PELORID_TEST_VAR"), std::vector<std::string>{""});
  Set("a, b,,c");
  std::vector<std::string> want = {"a", " b", "", "c"};
  EXPECT_EQ(stringSliceFromEnv(env_, "PELORID_TEST_VAR"), want);
  EXPECT_EQ(splitFromEnv(env_, "PELORID_TEST_VAR"), want);
}

}  // namespace
}  // namespace pelorid
