#pragma once

// Tests that need a tool from outside the build (a browser, promtool, nginx, the image corpus)
// skip where it is missing on a developer's machine, so that a partial install still runs the
// rest. Under CI (environment variable CI set and not empty) every such tool must be there: a
// missing one fails the test instead of letting a broken install read as green.

#include <gtest/gtest.h>

namespace test_support {

// True when the environment variable CI is set and not empty.
bool InCI();

}  // namespace test_support

// Skips the current test with `why` (anything that streams into a test message) when `present`
// is false, or fails it under CI. Use at the top level of a TEST body (it returns from it).
#define REQUIRE_TOOL(present, why)                                               \
  do {                                                                           \
    if (!(present)) {                                                            \
      if (::test_support::InCI()) FAIL() << why << " (required when CI is set)"; \
      GTEST_SKIP() << why;                                                       \
    }                                                                            \
  } while (0)
