#include "pelorid/settings/fetch_settings.h"

#include <gtest/gtest.h>

#include "pelorid/environment/environment.h"
#include "platform/net/ip.h"

namespace pelorid {
namespace {

platform::net::Addr A(std::string_view text) { return *platform::net::Addr::Parse(text); }

TEST(AddressPolicyFromEnv, ReadsAllowPrivateNetworks) {
  MapEnvironment vars;
  vars.Set("ALLOW_PRIVATE_NETWORKS", "127.0.0.0/8");
  auto env = addressPolicyFromEnv(vars);
  vars.Set("ALLOW_PRIVATE_NETWORKS", "127.0.0.0/33");
  auto envBad = addressPolicyFromEnv(vars);
  vars.Unset("ALLOW_PRIVATE_NETWORKS");
  auto unset = addressPolicyFromEnv(vars);
  ASSERT_TRUE(env.has_value());
  EXPECT_TRUE(env->Allows(A("127.0.0.1").Bytes()));
  ASSERT_FALSE(envBad.has_value());
  EXPECT_EQ(envBad.error().message(), "ALLOW_PRIVATE_NETWORKS: invalid network \"127.0.0.0/33\"");
  ASSERT_TRUE(unset.has_value());
  EXPECT_TRUE(unset->Allowed().empty());
}

}  // namespace
}  // namespace pelorid
