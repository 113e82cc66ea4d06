// ParseSizeRange on arbitrary texts and maximums, against a reading written independently
// from the rules: one number, or three joined by "..", each a whole decimal integer with an
// optional sign, within 0..maximum, in ascending order. Whatever is accepted holds
// 0 <= Min <= Perfect <= Max <= maximum and reads back the same from its own text form.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "tessaron/model/size_range.h"

namespace {

using tessaron::SizeRange;

constexpr std::int64_t kMaximums[] = {
    500, 0, 1, 256, 65535, -1, std::numeric_limits<std::int64_t>::max()};

std::optional<std::int64_t> ReadSize(std::string_view text, std::int64_t max) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative && magnitude != 0) return std::nullopt;
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  if (value > max) return std::nullopt;
  return value;
}

std::optional<SizeRange> Expected(std::string_view text, std::int64_t max) {
  std::vector<std::string_view> pieces;
  while (pieces.size() < 2) {
    const auto at = text.find("..");
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + 2);
  }
  pieces.push_back(text);
  if (pieces.size() == 1) {
    auto n = ReadSize(pieces[0], max);
    if (!n) return std::nullopt;
    return SizeRange{*n, *n, max};
  }
  if (pieces.size() != 3) return std::nullopt;
  auto lo = ReadSize(pieces[0], max), mid = ReadSize(pieces[1], max), hi = ReadSize(pieces[2], max);
  if (!lo || !mid || !hi || *mid < *lo || *hi < *mid) return std::nullopt;
  return SizeRange{*lo, *mid, *hi};
}

std::string Describe(const SizeRange& r) {
  return std::to_string(r.Min) + ".." + std::to_string(r.Perfect) + ".." + std::to_string(r.Max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::int64_t max = kMaximums[bytes[0] % std::size(kMaximums)];
  const std::string_view text(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const auto got = tessaron::ParseSizeRange(text, max);
  const auto want = Expected(text, max);
  FUZZ_CHECK(got.has_value() == want.has_value(), got ? Describe(*got) : got.error().message());
  if (!got) {
    FUZZ_CHECK(got.error().message() == "tessaron: bad size", got.error().message());
    return 0;
  }
  FUZZ_CHECK(*got == *want, Describe(*got) + " wanted " + Describe(*want));
  FUZZ_CHECK(
      0 <= got->Min && got->Min <= got->Perfect && got->Perfect <= got->Max && got->Max <= max,
      Describe(*got));
  const auto again = tessaron::ParseSizeRange(Describe(*got), max);
  FUZZ_CHECK(again && *again == *got, Describe(*got));
  return 0;
}
