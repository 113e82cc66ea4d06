#pragma once

#include <string>
#include <string_view>

namespace platform::http::internal {

// The shortest path equivalent to `path` by purely lexical processing: repeated slashes become
// one, "." elements go, ".." removes the element before it (at the root it is dropped), and a
// trailing slash goes unless the result is "/". An empty result is ".".
std::string CleanSlashPath(std::string_view path);

// True when CleanPath(path) == path, checked without building the cleaned path.
bool IsCleanPath(std::string_view path);

}  // namespace platform::http::internal
