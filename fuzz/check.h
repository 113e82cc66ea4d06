#pragma once

// The promise checks of the fuzz targets: a broken promise prints what broke and aborts, which
// libFuzzer reports as a crash (keeping the input) and which fails a corpus replay.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what,
                              std::string_view detail) {
  std::fprintf(stderr, "%s:%d: broken promise: %s", file, line, what);
  if (!detail.empty()) {
    std::fprintf(stderr, " [%.*s]", static_cast<int>(detail.size()), detail.data());
  }
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace fuzz

// FUZZ_CHECK(cond) or FUZZ_CHECK(cond, detail): `detail`, a text, is printed with the failure.
#define FUZZ_CHECK(cond, ...)                                                            \
  do {                                                                                   \
    if (!(cond)) ::fuzz::Fail(__FILE__, __LINE__, #cond, std::string_view{__VA_ARGS__}); \
  } while (0)
