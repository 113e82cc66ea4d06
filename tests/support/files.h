#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The bytes of the file at `path`; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes `bytes` to the file at `path`, replacing what it held; false when that fails.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace test_support
