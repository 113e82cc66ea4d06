#pragma once

#include <span>

namespace fonts {

// The Noto Sans Regular TrueType file, built into the program so that rendering needs no font
// file at run time. The bytes are static data: every call returns the same span, valid for
// the life of the process. Thread-safe.
std::span<const unsigned char> NotoSansRegularBytes();

}  // namespace fonts
