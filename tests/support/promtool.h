#pragma once

// Debian's promtool as a judge of exposition text, for tests of the metrics.

#include <gtest/gtest.h>

#include <string>

namespace test_support {

inline constexpr char kPromtool[] = "/usr/bin/promtool";

// Runs promtool's parser and linter (`promtool check metrics`) over `text`; any complaint comes
// back as the failure. Check that kPromtool exists first (REQUIRE_TOOL).
::testing::AssertionResult PromtoolAccepts(const std::string& text);

}  // namespace test_support
