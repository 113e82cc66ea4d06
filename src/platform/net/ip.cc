#include "platform/net/ip.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/text/split.h"

namespace platform::net {

Addr Addr::From4(std::array<std::uint8_t, 4> b) {
  Addr a;
  std::copy(b.begin(), b.end(), a.bytes_.begin());
  a.len_ = 4;
  return a;
}

Addr Addr::From16(std::array<std::uint8_t, 16> b) {
  Addr a;
  a.bytes_ = b;
  a.len_ = 16;
  return a;
}

Addr Addr::FromBytes(std::span<const std::uint8_t> b) {
  if (b.size() != 4 && b.size() != 16) return Addr();
  Addr a;
  std::copy(b.begin(), b.end(), a.bytes_.begin());
  a.len_ = static_cast<std::uint8_t>(b.size());
  return a;
}

std::optional<Addr> Addr::Parse(std::string_view text) {
  // inet_pton needs a terminated string; anything longer than the longest IPv6 text is not an
  // address anyway.
  char buf[INET6_ADDRSTRLEN + 1];
  // The bound leaves room for the terminator written below.
  if (text.empty() || text.size() >= sizeof buf) return std::nullopt;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  Addr a;
  if (text.find(':') == std::string_view::npos) {
    if (inet_pton(AF_INET, buf, a.bytes_.data()) != 1) return std::nullopt;
    a.len_ = 4;
  } else {
    if (inet_pton(AF_INET6, buf, a.bytes_.data()) != 1) return std::nullopt;
    a.len_ = 16;
  }
  return a;
}

bool Addr::Is4In6() const {
  if (len_ != 16) return false;
  for (int i = 0; i < 10; ++i) {
    if (bytes_[i] != 0) return false;
  }
  return bytes_[10] == 0xff && bytes_[11] == 0xff;
}

Addr Addr::Unmap() const {
  if (!Is4In6()) return *this;
  return From4({bytes_[12], bytes_[13], bytes_[14], bytes_[15]});
}

namespace {

void AppendDotted(std::string& out, const std::uint8_t* b) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string Addr::String() const {
  std::string out;
  if (len_ == 4) {
    AppendDotted(out, bytes_.data());
    return out;
  }
  if (len_ != 16) return "invalid IP";
  if (Is4In6()) {
    out = "::ffff:";
    AppendDotted(out, bytes_.data() + 12);
    return out;
  }
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = static_cast<std::uint16_t>(bytes_[2 * i] << 8 | bytes_[2 * i + 1]);
  // The longest run of zero groups, of at least two, is written "::".
  int bestStart = -1, bestLen = 0;
  // The strict comparison keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 has runs at groups 2
  // and 5, both of length 2, so bestStart stays 2 and the result is 2001:db8::1:0:0:1.
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLen && j - i >= 2) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      // The loop's own ++i steps past the last group of the run.
      i += bestLen - 1;
      continue;
    }
    // No separator at the start or straight after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    char buf[8];
    int n = std::snprintf(buf, sizeof buf, "%x", groups[i]);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<Prefix> Prefix::Parse(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto addr = Addr::Parse(text.substr(0, slash));
  if (!addr) return std::nullopt;
  std::string_view bitsText = text.substr(slash + 1);
  // Plain decimal only: no sign, no leading zeros.
  if (bitsText.empty() || bitsText.size() > 3 || (bitsText.size() > 1 && bitsText[0] == '0')) {
    return std::nullopt;
  }
  int bits = 0;
  auto [end, ec] = std::from_chars(bitsText.data(), bitsText.data() + bitsText.size(), bits);
  if (ec != std::errc() || end != bitsText.data() + bitsText.size()) return std::nullopt;
  // The upper limit is inclusive: 32 for a 4-byte address, 128 for a 16-byte one.
  if (bits < 0 || bits > static_cast<int>(addr->Bytes().size()) * 8) return std::nullopt;
  return Prefix(*addr, bits);
}

bool Prefix::Contains(const Addr& a) const {
  if (!a.IsValid() || a.Bytes().size() != addr_.Bytes().size()) return false;
  int full = bits_ / 8;
  for (int i = 0; i < full; ++i) {
    if (a[i] != addr_[i]) return false;
  }
  int rest = bits_ % 8;
  // Must return before a[full] is read: for a /128, full is 16, one past the array.
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (a[full] & mask) == (addr_[full] & mask);
}

std::string Prefix::String() const { return addr_.String() + "/" + std::to_string(bits_); }

std::expected<std::vector<Prefix>, Error> ParsePrefixList(std::string_view list) {
  std::vector<Prefix> prefixes;
  for (std::string_view entry : platform::text::SplitView(list, ',')) {
    if (entry.empty()) continue;
    if (auto p = Prefix::Parse(entry)) {
      prefixes.push_back(*p);
    } else if (auto a = Addr::Parse(entry)) {
      prefixes.emplace_back(*a, static_cast<int>(a->Bytes().size()) * 8);
    } else {
      return std::unexpected(Error("invalid network \"" + std::string(entry) + "\""));
    }
  }
  return prefixes;
}

}  // namespace platform::net
