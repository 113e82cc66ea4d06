#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Polls `done` until it holds or `timeout` passes.
inline ::testing::AssertionResult WaitUntil(
    const std::function<bool()>& done,
    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionFailure() << "condition not met within " << timeout.count() << "ms";
}

}  // namespace test_support
