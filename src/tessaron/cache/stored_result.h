#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/icon.h"

namespace tessaron {

// One stored discovery: the icons in discovery order, image bytes included, an error text
// that is always empty (failures are never stored), and what became of each candidate. Kept
// decoded in memory, where it counts for the length of its JSON text, so that the byte bound is
// the same as for stored JSON; stored as that text in Redis.
struct result {
  std::vector<Icon> Icons;
  std::string Error;
  std::vector<CandidateOutcome> Candidates{};
};

// The JSON text of `r`: {"Icons":[...],"Error":""} with each icon in its full JSON form,
// followed by "Candidates":[{"url":...,"reason":...},...] when there are any.
std::string resultJSON(const result& r);

// resultJSON(r).size(), without making the base64 form of any image: what a stored result
// counts for against the cache's byte bound.
std::int64_t resultJSONSize(const result& r);

// Reads back what resultJSON writes for a stored discovery: every icon field, image bytes
// included, with "error" null and "Error" empty, and the candidates (none in a value stored
// before they were kept). Anything else (other keys or types, invalid
// base64, a byte count that does not match the image bytes, a failure) is an error: such a
// value was not written by this version.
std::expected<result, platform::Error> resultFromJSON(std::string_view json);

}  // namespace tessaron
