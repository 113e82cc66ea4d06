#include "tessaron/fetch/pinned_hosts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fetch_fakes.h"
#include "support/run_sync.h"

namespace tessaron {
namespace {

using test_support::RunSync;

TEST(PinnedHostsForTest, OnlyLoopbackAddressesArePinned) {
  struct {
    std::string list;
    std::optional<std::vector<std::string>> entries;  // nullopt: refused
    std::string error = "";
  } cases[] = {
      {"", std::vector<std::string>{}},
      {"xn--bcher-kva.test:8080:127.0.0.1,,a.test:1:[::1]",
       std::vector<std::string>{"xn--bcher-kva.test:8080:127.0.0.1", "a.test:1:[::1]"}},
      {"a.test:1:127.9.9.9", std::vector<std::string>{"a.test:1:127.9.9.9"}},
      // A pinned name can never point past the machine.
      {"a.test:1:10.0.0.1", std::nullopt,
       "pinned host \"a.test:1:10.0.0.1\" is not a loopback address"},
      {"a.test:1:[2001:db8::1]", std::nullopt,
       "pinned host \"a.test:1:[2001:db8::1]\" is not a loopback address"},
      {"a.test:1:localhost", std::nullopt, "invalid pinned host \"a.test:1:localhost\""},
      {"a.test:127.0.0.1", std::nullopt, "invalid pinned host \"a.test:127.0.0.1\""},
      {"a.test:x:127.0.0.1", std::nullopt, "invalid pinned host \"a.test:x:127.0.0.1\""},
      {":1:127.0.0.1", std::nullopt, "invalid pinned host \":1:127.0.0.1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    auto got = PinnedHostsForTest::Parse(c.list);
    ASSERT_EQ(got.has_value(), c.entries.has_value()) << (got ? "" : got.error().message());
    if (c.entries) {
      EXPECT_EQ(got->TransferEntries(), *c.entries);
    } else {
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(PinnedHostsForTest, ResolverAnswersPinnedNamesAndAsksTheFallbackForOthers) {
  auto pinned = PinnedHostsForTest::Parse("xn--bcher-kva.test:80:127.0.0.1");
  ASSERT_TRUE(pinned);
  HostResolver resolve =
      pinned->Resolver(test_support::FakeResolver({{"other.test", {"1.2.3.4"}}}));
  struct {
    std::string name, want;
  } cases[] = {
      {"xn--bcher-kva.test", "127.0.0.1"},
      {"XN--BCHER-KVA.test", "127.0.0.1"},
      {"other.test", "1.2.3.4"},
      {"unknown.test", "lookup unknown.test: no such host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = RunSync(resolve(c.name));
    EXPECT_EQ(got ? got->front().String() : got.error().message(), c.want);
  }
}

}  // namespace
}  // namespace tessaron
