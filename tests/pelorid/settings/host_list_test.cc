#include "pelorid/settings/host_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorid/environment/environment.h"

namespace pelorid {
namespace {

class EnvTest : public ::testing::Test {
 protected:
  void Set(const char* value) { env_.Set("PELORID_TEST_VAR", value); }
  MapEnvironment env_;
};

TEST_F(EnvTest, HostListNormalisesAndDropsDuplicatesAndFailures) {
  Set("Example.COM., https://example.com:8443/x, ,");
  EXPECT_EQ(normalizedHostListFromEnv(env_, "PELORID_TEST_VAR"),
            std::vector<std::string>{"example.com"});
  Set("b.org,http://,A.org,b.org");
  std::vector<std::string> want = {"b.org", "a.org"};
  EXPECT_EQ(normalizedHostListFromEnv(env_, "PELORID_TEST_VAR"), want);
}

}  // namespace
}  // namespace pelorid
