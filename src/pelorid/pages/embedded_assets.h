#pragma once

#include <span>
#include <string_view>

namespace pelorid::internal {

struct embeddedFile {
  std::string_view name;
  std::string_view content;
};

// The asset files built into the program, sorted by name; static data, valid for the life of
// the process.
std::span<const embeddedFile> embeddedAssets();

}  // namespace pelorid::internal
