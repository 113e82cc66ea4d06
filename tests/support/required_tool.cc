/*
 * Looks the variable up on each call, so no answer is cached.
 */
#include "support/required_tool.h"

#include <cstdlib>

namespace test_support {

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace test_support
