#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::net {

// An IP address: invalid (the default), IPv4 (4 bytes) or IPv6 (16 bytes), in network order.
// A plain value; trivially copyable.
class Addr {
 public:
  Addr() = default;
  static Addr From4(std::array<std::uint8_t, 4> b);
  static Addr From16(std::array<std::uint8_t, 16> b);
  // From a byte list of length 4 or 16; any other length gives the invalid address.
  static Addr FromBytes(std::span<const std::uint8_t> b);

  // Parses an IP literal: dotted-decimal IPv4 or textual IPv6 (with an embedded dotted IPv4
  // tail allowed). No zone, no brackets, no surrounding blanks.
  static std::optional<Addr> Parse(std::string_view text);

  bool IsValid() const { return len_ != 0; }
  bool Is4() const { return len_ == 4; }
  bool Is6() const { return len_ == 16; }
  // An IPv6 address of the form ::ffff:a.b.c.d.
  bool Is4In6() const;
  // The IPv4 address inside an IPv4-mapped address; any other address unchanged.
  Addr Unmap() const;

  std::span<const std::uint8_t> Bytes() const { return {bytes_.data(), len_}; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

  // Dotted decimal for IPv4; RFC 5952 for IPv6 (lower case, the longest run of two or more
  // zero groups compressed, the first of equal runs), except that an IPv4-mapped address
  // is written ::ffff:a.b.c.d. The invalid address gives "invalid IP".
  std::string String() const;

  friend bool operator==(const Addr&, const Addr&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
  std::uint8_t len_ = 0;
};

// An address prefix: an address and a bit count.
class Prefix {
 public:
  Prefix() = default;
  Prefix(Addr addr, int bits) : addr_(addr), bits_(bits) {}

  // Parses "address/bits" with bits in range for the family.
  static std::optional<Prefix> Parse(std::string_view text);

  // True when `a` has the prefix's family (IPv4-mapped IPv6 counts as IPv6) and its first
  // bits() bits equal the prefix's.
  bool Contains(const Addr& a) const;

  const Addr& addr() const { return addr_; }
  int bits() const { return bits_; }
  std::string String() const;

 private:
  Addr addr_;
  int bits_ = 0;
};

// Parses a comma-separated list of prefixes ("10.1.0.0/16,fd00::/8"); a bare address stands for
// itself alone (/32 or /128) and empty entries are skipped, so "" is the empty list. The first
// entry that is neither fails the whole list with "invalid network \"ENTRY\"".
std::expected<std::vector<Prefix>, Error> ParsePrefixList(std::string_view list);

}  // namespace platform::net
