#include "pelorid/environment/env_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelorid {
namespace {

class EnvTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("PELORID_TEST_VAR"); }
  void Set(const char* value) { setenv("PELORID_TEST_VAR", value, 1); }
};

TEST_F(EnvTest, FallbackRule) {
  EXPECT_EQ(getenvOrFallback("PELORID_TEST_VAR", "500"), "500");
  Set("   ");
  EXPECT_EQ(getenvOrFallback("PELORID_TEST_VAR", "500"), "500");
  Set(" 500");
  EXPECT_EQ(getenvOrFallback("PELORID_TEST_VAR", "x"), " 500");  // kept untrimmed
}

TEST_F(EnvTest, SwitchIsOnOnlyForExactlyTrue) {
  for (const char* off : {"TRUE", "True", " true", "true ", "1", "yes", ""}) {
    Set(off);
    EXPECT_FALSE(switchFromEnv("PELORID_TEST_VAR")) << off;
  }
  Set("true");
  EXPECT_TRUE(switchFromEnv("PELORID_TEST_VAR"));
}

TEST_F(EnvTest, ListAndSplitRules) {
  EXPECT_TRUE(stringSliceFromEnv("PELORID_TEST_VAR").empty());
  EXPECT_EQ(splitFromEnv("PELORID_TEST_VAR"), std::vector<std::string>{""});
  Set("a, b,,c");
  std::vector<std::string> want = {"a", " b", "", "c"};
  EXPECT_EQ(stringSliceFromEnv("PELORID_TEST_VAR"), want);
  EXPECT_EQ(splitFromEnv("PELORID_TEST_VAR"), want);
}

}  // namespace
}  // namespace pelorid
