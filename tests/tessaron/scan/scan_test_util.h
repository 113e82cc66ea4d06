#pragma once

#include <string>
#include <string_view>

#include "support/files.h"

namespace test_support {

// The bytes of a page of the scan fuzz corpus, which holds the pages these tests read; "" when
// it cannot be read.
inline std::string ReadFixture(std::string_view name) {
  return ReadFile(std::string(SCAN_FIXTURE_DIR) + "/" + std::string(name));
}

}  // namespace test_support
