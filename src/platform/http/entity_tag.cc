#include "platform/http/entity_tag.h"

#include <cstdint>

namespace platform::http {
namespace {

bool isOWS(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string EntityTagOf(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag(18, '"');
  for (int i = 16; i >= 1; --i, h >>= 4) tag[i] = kHex[h & 0xf];
  return tag;
}

bool NoneMatchHolds(std::string_view list, std::string_view tag) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (isOWS(list[i]) || list[i] == ',')) ++i;
    if (i == list.size()) break;
    if (list[i] == '*') return true;
    if (list.substr(i, 2) == "W/") i += 2;
    if (i < list.size() && list[i] == '"') {
      // An opaque tag may hold commas: it ends at the next quote only.
      const std::size_t close = list.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      if (list.substr(i, close + 1 - i) == tag) return true;
      i = close + 1;
    } else {
      // Not an entity tag: skip to the next member.
      const std::size_t comma = list.find(',', i);
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return false;
}

}  // namespace platform::http
