#include "pelorid/settings/host_list.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pelorid {
namespace {

class EnvTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("PELORID_TEST_VAR"); }
  void Set(const char* value) { setenv("PELORID_TEST_VAR", value, 1); }
};

TEST_F(EnvTest, HostListNormalisesAndDropsDuplicatesAndFailures) {
  Set("Example.COM., https://example.com:8443/x, ,");
  EXPECT_EQ(normalizedHostListFromEnv("PELORID_TEST_VAR"), std::vector<std::string>{"example.com"});
  Set("b.org,http://,A.org,b.org");
  std::vector<std::string> want = {"b.org", "a.org"};
  EXPECT_EQ(normalizedHostListFromEnv("PELORID_TEST_VAR"), want);
}

}  // namespace
}  // namespace pelorid
