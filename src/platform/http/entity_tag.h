#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// A strong entity tag for `bytes`: a quoted 64-bit FNV-1a digest, the same in every process.
std::string EntityTagOf(std::string_view bytes);

// Whether an If-None-Match value names `tag` (a quoted entity tag): "*", or a list that holds
// the tag under the weak comparison that If-None-Match uses (a "W/" prefix is ignored).
// Malformed members are skipped.
bool NoneMatchHolds(std::string_view ifNoneMatch, std::string_view tag);

}  // namespace platform::http
