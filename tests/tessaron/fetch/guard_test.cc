#include "tessaron/fetch/guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fetch_fakes.h"
#include "support/run_sync.h"

namespace tessaron {
namespace {

using platform::Error;
using platform::net::Addr;

Addr A(std::string_view text) {
  auto a = Addr::Parse(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a.value_or(Addr());
}

TEST(Guard, PrefixTablesParse) {
  EXPECT_EQ(blockedPrefixes().size(), 27u);
  EXPECT_EQ(transitionPrefixes().size(), 5u);
}

TEST(Guard, IsPrivateIP) {
  struct {
    std::string_view addr;
    bool blocked;
  } cases[] = {
      {"10.1.2.3", true},
      {"100.64.0.1", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"192.0.0.8", true},
      {"198.18.0.1", true},
      {"198.19.255.255", true},
      {"224.0.0.1", true},
      {"255.255.255.255", true},
      {"0.1.2.3", true},
      {"127.0.0.1", true},
      {"169.254.1.1", true},
      {"192.168.1.1", true},
      {"192.0.2.1", true},
      {"192.88.99.1", true},
      {"198.51.100.1", true},
      {"203.0.113.1", true},
      {"1.2.3.4", false},
      {"100.128.0.1", false},
      {"172.15.255.255", false},
      {"172.32.0.0", false},
      {"198.20.0.0", false},
      // Mapped addresses are unmapped first.
      {"::ffff:10.0.0.1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:1.2.3.4", false},
      {"::", true},
      {"::1", true},
      {"::1.2.3.4", true},
      {"fe80::1", true},
      {"fd12::1", true},
      {"fec0::1", true},
      {"ff02::1", true},
      {"2001:db8::1", true},
      {"5f00::1", true},
      {"100::1", true},
      {"2001:2::1", true},
      {"2001:20::1", true},
      {"2400::1", false},
      // 6to4
      {"2002:a00:1::", true},
      {"2002:102:304::", false},
      // Teredo carries the client address inverted.
      {"2001:0:4136:e378:8000:63bf:f5ff:fffe", true},
      {"2001:0:4136:e378:8000:63bf:fefd:fcfb", false},
      // NAT64, well-known and local-use prefixes.
      {"64:ff9b::7f00:1", true},
      {"64:ff9b::102:304", false},
      {"64:ff9b:1:a00:0:100::", true},
      {"64:ff9b:1:102:3:400::", false},
      // IPv4-translated
      {"::ffff:0:a00:1", true},
      {"::ffff:0:102:304", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    EXPECT_EQ(isPrivateIP(A(c.addr).Bytes()), c.blocked);
  }
  // Anything but 4 or 16 bytes is refused.
  EXPECT_TRUE(isPrivateIP({}));
  EXPECT_TRUE(isPrivateIP(std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(isBlockedAddr(Addr()));
}

TEST(Guard, EmbeddedIPv4) {
  struct {
    std::string_view addr;
    std::vector<std::string_view> want;
  } cases[] = {
      {"2002:a00:1::", {"10.0.0.1"}},
      {"2001:0:4136:e378:8000:63bf:f5ff:fffe", {"10.0.0.1"}},
      {"64:ff9b::7f00:1", {"127.0.0.1"}},
      {"64:ff9b:1:a00:0:100::", {"10.0.0.1"}},
      // The fourth candidate, 0.0.0.0, is dropped for its zero first byte.
      {"64:ff9b:1:102:3:400::", {"1.2.3.4", "2.3.4.0", "3.4.0.0"}},
      {"64:ff9b:1::", {}},
      {"::ffff:0:a00:1", {"10.0.0.1"}},
      {"::ffff:10.0.0.1", {}},
      {"10.0.0.1", {}},
      {"2400::1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    std::vector<std::string> got;
    for (const auto& a : embeddedIPv4(A(c.addr))) got.push_back(a.String());
    EXPECT_EQ(got, std::vector<std::string>(c.want.begin(), c.want.end()));
  }
}

TEST(Guard, ControlBlockPrivateAddr) {
  struct {
    std::string_view address;
    std::string_view want;  // empty: allowed
  } cases[] = {
      {"127.0.0.1:80", "connection to 127.0.0.1 blocked: private/reserved address"},
      {"[::ffff:127.0.0.1]:80", "connection to 127.0.0.1 blocked: private/reserved address"},
      {"[fe80::1]:443", "connection to fe80::1 blocked: private/reserved address"},
      {"[64:ff9b::a00:1]:80", "connection to 64:ff9b::a00:1 blocked: private/reserved address"},
      {"[fe80::1%eth0]:80", "invalid address: [fe80::1%eth0]:80"},
      {"example.com:80", "invalid address: example.com:80"},
      {"1.2.3.4", "address 1.2.3.4: missing port in address"},
      {"::1:80", "address ::1:80: too many colons in address"},
      // No port is refused.
      {"1.2.3.4:25", ""},
      {"[2400::1]:1", ""},
  };
  AddressPolicy production;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto got = controlBlockPrivateAddr("tcp", c.address, production);
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().message();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
  // An allowed prefix lets the hook pass exactly that range.
  auto policy = AddressPolicy::Parse("127.0.0.2/32");
  ASSERT_TRUE(policy.has_value());
  EXPECT_TRUE(controlBlockPrivateAddr("tcp", "127.0.0.2:80", *policy).has_value());
  EXPECT_TRUE(controlBlockPrivateAddr("tcp", "[::ffff:127.0.0.2]:80", *policy).has_value());
  EXPECT_FALSE(controlBlockPrivateAddr("tcp", "127.0.0.1:80", *policy).has_value());
}

TEST(AddressPolicy, ParsesListsAndSetting) {
  auto p = AddressPolicy::Parse("10.0.0.0/8,::1,fd00::/8");
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->Allows(A("10.9.9.9").Bytes()));
  EXPECT_TRUE(p->Allows(A("::1").Bytes()));
  EXPECT_TRUE(p->Allows(A("fd12::1").Bytes()));
  EXPECT_FALSE(p->Allows(A("::2").Bytes()));
  EXPECT_FALSE(p->Refuses(A("10.1.1.1").Bytes()));
  EXPECT_TRUE(p->Refuses(A("192.168.1.1").Bytes()));
  EXPECT_FALSE(p->Refuses(A("1.2.3.4").Bytes()));

  auto bad = AddressPolicy::Parse("10.0.0.0/8, 127.0.0.1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid network \" 127.0.0.1\"");
}

std::expected<void, Error> Check(std::string host, AddressPolicy policy, HostResolver resolver) {
  return test_support::RunSync(
      checkPublicHost(std::move(host), std::move(policy), std::move(resolver)));
}

TEST(Guard, CheckPublicHost) {
  auto resolver = test_support::FakeResolver({
      // The first IPv4 address counts, wherever it stands.
      {"dual.test", {"2400::1", "10.0.0.1"}},
      {"public.test", {"fd00::1", "1.2.3.4", "10.0.0.1"}},
      // Without IPv4 the first address counts.
      {"v6.test", {"2400::1", "fd00::1"}},
      {"v6private.test", {"fd00::1", "2400::1"}},
  });
  struct {
    std::string host;
    std::string_view want;  // empty: public
  } cases[] = {
      {"dual.test", "private ip address disallowed"},
      {"public.test", ""},
      {"v6.test", ""},
      {"v6private.test", "private ip address disallowed"},
      {"", "private ip address disallowed"},
      // Literals are not looked up (the fake resolver knows none of them).
      {"127.0.0.1", "private ip address disallowed"},
      {"::ffff:127.0.0.1", "private ip address disallowed"},
      {"fe80::1%eth0", "private ip address disallowed"},
      {"1.2.3.4", ""},
      {"2400::1", ""},
      // Resolution errors pass through unchanged.
      {"missing.test", "lookup missing.test: no such host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto got = Check(c.host, AddressPolicy(), resolver);
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().message();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
}

TEST(Guard, CheckPublicHostResolvesLocalhostToLoopback) {
  auto got = Check("localhost", AddressPolicy(), SystemResolver());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "private ip address disallowed");
  // The allow-list is what lets tests and intranet deployments through.
  auto allowed = Check("localhost", *AddressPolicy::Parse("127.0.0.0/8,::1/128"), SystemResolver());
  EXPECT_TRUE(allowed.has_value());
}

}  // namespace
}  // namespace tessaron
