#include "platform/net/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

// The count follows the affinity mask, which `taskset` and container cpusets narrow, and not
// the machine's processor count.
TEST(UsableCores, FollowsTheAffinityMask) {
  std::thread([] {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(platform::net::UsableCores(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(platform::net::UsableCores(), 1);
  }).join();
}

}  // namespace
