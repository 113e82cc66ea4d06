#pragma once

#include <filesystem>

namespace render {

// The file name of the render helper executable.
inline constexpr const char* kHelperName = "pelorid-render";

// Where start-up finds the helper by default: beside the running executable (as the build
// puts it), else in the package's lib/pelorid folder next to that executable's bin folder
// (/usr/bin/pelorid gives /usr/lib/pelorid/pelorid-render), else /usr/lib/pelorid. Does not
// check that the file runs; RenderPool::Start does. Thread-safe.
std::filesystem::path DefaultHelperPath();

}  // namespace render
