#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/http/handler.h"
#include "support/raw_client.h"
#include "support/test_server.h"

namespace platform::http {
namespace {

boost::asio::awaitable<void> Hello(ResponseWriter& w, Request&) {
  (void)w.Write("hello");
  co_return;
}

// Opens descriptors until the process has none left.
std::vector<int> TakeEveryDescriptor() {
  std::vector<int> fds;
  for (;;) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fds;
    fds.push_back(fd);
  }
}

// With no descriptor left, accepting fails with EMFILE; the server must wait and retry rather
// than spin or stop, and serve the waiting connection once descriptors are free again.
TEST(AcceptLoop, RecoversFromDescriptorExhaustion) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit lowered = limit;
  lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);  // keeps the hog small
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  {
    test_support::TestServer server(Hello, 1);
    ASSERT_NE(server.port(), 0);

    std::vector<int> held = TakeEveryDescriptor();
    ASSERT_FALSE(held.empty());
    ::close(held.back());  // one slot, for the client's socket
    held.pop_back();
    test_support::RawConnection conn(server.port(), std::chrono::milliseconds(300));
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n"));
    // The connection waits in the backlog: the server has no descriptor to take it with.
    EXPECT_EQ(conn.ReadResponses(1), "");

    for (int fd : held) ::close(fd);
    std::string raw;
    for (int attempt = 0; attempt < 20 && raw.empty(); ++attempt) raw = conn.ReadResponses(1);
    auto got = test_support::ParseResponses(raw);
    ASSERT_EQ(got.size(), 1u) << raw;
    EXPECT_EQ(got[0].body, "hello");
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

}  // namespace
}  // namespace platform::http
