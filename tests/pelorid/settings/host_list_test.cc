#include "pelorid/settings/host_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelorid/environment/environment.h"

namespace pelorid {
namespace {

TEST(EnvTest, HostListNormalisesAndDropsDuplicatesAndFailures) {
  MapEnvironment env;
  env.Set("PELORID_TEST_VAR", "Example.COM., https://example.com:8443/x, ,");
  EXPECT_EQ(normalizedHostListFromEnv(env, "PELORID_TEST_VAR"),
            std::vector<std::string>{"example.com"});
  env.Set("PELORID_TEST_VAR", "b.org,http://,A.org,b.org");
  std::vector<std::string> want = {"b.org", "a.org"};
  EXPECT_EQ(normalizedHostListFromEnv(env, "PELORID_TEST_VAR"), want);
}

}  // namespace
}  // namespace pelorid
