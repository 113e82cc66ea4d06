#include "pelorid/environment/env_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST_F(EnvTest, IntegerRuleKeepsToItsBoundsAndNamesTheValue) {
  struct {
    const char* value;  // nullptr: unset
    std::int64_t want;  // -1: refused
  } cases[] = {
      {nullptr, 7}, {" ", 7}, {"1", 1}, {"10", 10}, {"0", -1}, {"11", -1}, {"ten", -1}, {"2.5", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      env_.Unset("PELORID_TEST_VAR");
    } else {
      Set(c.value);
    }
    auto got = integerFromEnv(env_, "PELORID_TEST_VAR", 7, 1, 10, "a count from 1 to 10");
    if (c.want < 0) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(),
                std::string("PELORID_TEST_VAR: not a count from 1 to 10: \"") + c.value + "\"");
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace pelorid
