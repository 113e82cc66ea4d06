#include "tessaron/model/size_range.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace tessaron {
namespace {

// A whole decimal integer with an optional leading '+' or '-' and nothing else, within the
// 64-bit range and between 0 and maxIconSize.
std::optional<std::int64_t> parseSize(std::string_view text, std::int64_t maxIconSize) {
  // from_chars takes a '-' but not a '+'; a second sign after the '+' must still fail.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (n < 0 || n > maxIconSize) return std::nullopt;
  return n;
}

}  // namespace

std::expected<SizeRange, platform::Error> ParseSizeRange(std::string_view text,
                                                         std::int64_t maxIconSize) {
  const auto bad = [] { return std::unexpected(platform::Error("tessaron: bad size")); };

  // At most three pieces; the third keeps any further "..", so "1..2..3..4" fails on "3..4".
  std::string_view pieces[3];
  std::size_t count = 0;
  std::string_view rest = text;
  while (count < 2) {
    const std::size_t sep = rest.find("..");
    if (sep == std::string_view::npos) break;
    pieces[count++] = rest.substr(0, sep);
    rest.remove_prefix(sep + 2);
  }
  pieces[count++] = rest;

  if (count == 1) {
    const auto n = parseSize(pieces[0], maxIconSize);
    if (!n) return bad();
    return SizeRange{*n, *n, maxIconSize};
  }
  if (count != 3) return bad();
  const auto min = parseSize(pieces[0], maxIconSize);
  const auto perfect = parseSize(pieces[1], maxIconSize);
  const auto max = parseSize(pieces[2], maxIconSize);
  if (!min || !perfect || !max || *perfect < *min || *max < *perfect) return bad();
  return SizeRange{*min, *perfect, *max};
}

}  // namespace tessaron
