#pragma once

#include <string_view>
#include <vector>

#include "platform/image/registry.h"

namespace platform::image::internal {

// A built-in reader as it joins the registry: its name, how its streams are recognised (leading
// bytes matching `magic`, "?" matching any one byte, or, where fixed bytes cannot tell, the test
// `sniff` of the leading bytes), its header reader and its decoder.
struct Reader {
  std::string_view name;
  std::string_view magic;
  bool (*sniff)(std::string_view data) = nullptr;
  DecodeConfigFunc decode_config = nullptr;
  DecodeFunc decode = nullptr;
};

// The readers docs/image_formats.tsv names, in its order. The build makes this function from
// the table: it calls readers::READER() of each, which READER.cc defines.
std::vector<Reader> BuiltInReaders();

}  // namespace platform::image::internal
