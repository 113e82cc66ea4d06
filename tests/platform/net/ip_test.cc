/*
 * Checks the parsing, printing and matching of IP addresses and prefixes, mostly by tables of
 * text. Addresses go through Addr::Parse and come back through String, or are handed to
 * Prefix::Contains. IPv4, IPv6 and IPv4-mapped IPv6 are kept apart throughout: only Unmap turns a
 * mapped address into a plain IPv4 one.
 */
#include "platform/net/ip.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

TEST(Addr, ParseAndFormat) {
  // want empty: the text must not parse.
  struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"255.255.255.255", "255.255.255.255"},
      {"::", "::"},
      {"::1", "::1"},
      {"2001:DB8::1", "2001:db8::1"},
      // A single zero group is not compressed; the first of two equal runs is.
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
      // Mapped addresses keep their dotted tail; other embedded forms print in hex.
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
      {"::1.2.3.4", "::102:304"},
      {"64:ff9b::7f00:1", "64:ff9b::7f00:1"},
      {"fe80::1%eth0", ""},
      {"01.2.3.4", ""},
      {"1.2.3", ""},
      {"", ""},
      {"[::1]", ""},
      {" 1.2.3.4", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto a = Addr::Parse(c.in);
    // An empty want can stand for a refusal because no address prints as empty text. Refused rows
    // pass this line too, hence the test of a before it is used.
    ASSERT_EQ(a.has_value(), !c.want.empty());
    if (a) {
      EXPECT_EQ(a->String(), c.want);
    }
  }
}

TEST(Addr, UnmapOnlyTouchesMappedAddresses) {
  EXPECT_EQ(Addr::Parse("::ffff:127.0.0.1")->Unmap(), *Addr::Parse("127.0.0.1"));
  EXPECT_TRUE(Addr::Parse("::ffff:127.0.0.1")->Is4In6());
  // ::ffff:0:a00:1 (IPv4-translated) is not mapped.
  EXPECT_FALSE(Addr::Parse("::ffff:0:a00:1")->Is4In6());
  // The ffff stands in the fifth group here, while a mapped address has it in the sixth, so Unmap
  // must hand back all 16 bytes.
  EXPECT_EQ(Addr::Parse("::ffff:0:a00:1")->Unmap().Bytes().size(), 16u);
  // Five bytes fit neither family. FromBytes reports that through an invalid Addr, not through an
  // empty result as Parse does.
  EXPECT_FALSE(Addr::FromBytes(std::vector<std::uint8_t>(5)).IsValid());
}

// A /10 fixes the first octet and the top two bits of the second: 64 and 127 both start with 01,
// while 128 starts with 10 and falls outside.
TEST(Prefix, ContainsComparesFamilyAndLeadingBits) {
  struct {
    std::string_view prefix, addr;
    bool want;
  } cases[] = {
      {"100.64.0.0/10", "100.64.0.1", true},
      {"100.64.0.0/10", "100.127.255.255", true},
      {"100.64.0.0/10", "100.128.0.1", false},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"0.0.0.0/0", "9.9.9.9", true},
      // Families never mix, mapped or not.
      {"127.0.0.0/8", "::ffff:127.0.0.1", false},
      {"::/96", "127.0.0.1", false},
      {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},
      {"::1/128", "::1", true},
      {"::1/128", "::2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + std::string(c.addr));
    auto p = Prefix::Parse(c.prefix);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->Contains(*Addr::Parse(c.addr)), c.want);
  }
  for (auto bad : {"10.0.0.0", "10.0.0.0/33", "::/129", "10.0.0.0/-1", "10.0.0.0/08", "x/8"}) {
    EXPECT_FALSE(Prefix::Parse(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace platform::net
