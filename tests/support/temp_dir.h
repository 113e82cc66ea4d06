#pragma once

#include <filesystem>

namespace test_support {

// A fresh folder under the system's temporary folder (mode 0755, so that the unprivileged
// workers of a server started by a test can read it), removed with everything in it on
// destruction. Throws std::runtime_error when the folder cannot be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
