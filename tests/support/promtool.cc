/*
 * Writes the text to a temporary file, feeds that to promtool through a shell and turns its exit
 * status and output into a test result.
 */
#include "support/promtool.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace test_support {

::testing::AssertionResult PromtoolAccepts(const std::string& text) {
  auto path =
      std::filesystem::temp_directory_path() / ("metrics-" + std::to_string(::getpid()) + ".txt");
  {
    // The inner scope closes the stream, so the text is flushed to disk before promtool reads it.
    std::ofstream out(path);
    out << text;
  }
  std::string cmd = std::string(kPromtool) + " check metrics < '" + path.string() + "' 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return ::testing::AssertionFailure() << "cannot run promtool";
  std::string output;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  std::filesystem::remove(path);
  // A warning printed with exit status 0 fails too, since stderr is merged into the output.
  if (status != 0 || !output.empty()) {
    return ::testing::AssertionFailure() << "status " << status << ":\n" << output;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test_support
