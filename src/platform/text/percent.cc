#include "platform/text/percent.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace platform::text {

std::optional<std::string> PercentDecode(std::string_view text, PlusMeans plus) {
  const bool plus_is_space = plus == PlusMeans::kSpace;
  // Most texts hold nothing to decode: they are taken whole.
  const std::size_t first =
      std::min(text.find('%'), plus_is_space ? text.find('+') : std::string_view::npos);
  if (first == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, first));
  out.reserve(text.size());
  for (std::size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = AsciiHexValue(text[i + 1]);
      const int lo = AsciiHexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace platform::text
