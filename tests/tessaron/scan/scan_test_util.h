#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace test_support {

// The bytes of a page of the scan fuzz corpus, which holds the pages these tests read; "" when
// it cannot be read.
inline std::string ReadFixture(std::string_view name) {
  std::ifstream in(std::string(SCAN_FIXTURE_DIR) + "/" + std::string(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace test_support
