#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Polls `done` until it holds or `timeout` passes. The default leaves room for a loaded machine
// and a sanitizer build; a condition that holds costs no more than its own time.
inline ::testing::AssertionResult WaitUntil(
    const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionFailure() << "condition not met within " << timeout.count() << "ms";
}

}  // namespace test_support
