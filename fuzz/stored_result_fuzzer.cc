// The reading of a stored discovery (a value from the shared cache, which any client of that
// store may have written) on arbitrary bytes. Promises: whatever reads is written back as a
// text that reads again to the same result; no icon carries an error, and one with image
// bytes counts exactly those.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "tessaron/cache/stored_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const auto read = tessaron::resultFromJSON(text);
  if (!read) {
    FUZZ_CHECK(!read.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(read->Error.empty(), text);
  for (const auto& icon : read->Icons) {
    FUZZ_CHECK(!icon.Error.has_value(), text);
    if (icon.ImageData) {
      FUZZ_CHECK(icon.Bytes == static_cast<std::int64_t>(icon.ImageData->size()), text);
    }
  }
  const std::string written = tessaron::resultJSON(*read);
  const auto again = tessaron::resultFromJSON(written);
  FUZZ_CHECK(again.has_value(), written + ": " + again.error().message());
  FUZZ_CHECK(tessaron::resultJSON(*again) == written, written);
  return 0;
}
