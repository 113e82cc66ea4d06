#include "support/ports.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test_support {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// The errno of binding 127.0.0.1:`port` as a server would (with SO_REUSEADDR); 0 on success.
int BindError(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in addr = Loopback(port);
  const int error =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// True when another holder (a process of its own, as far as flock is concerned) can lock the
// file that guards `port`.
bool LockableElsewhere(std::uint16_t port) {
  const std::string path = std::string(kReservedPortDir) + "/" + std::to_string(port) + ".lock";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

TEST(ReservedPort, HeldPortsAreDistinctOutsideTheEphemeralRangeAndFreeToListenOn) {
  int low = 0, high = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  std::vector<ReservedPort> held(20);
  std::set<std::uint16_t> ports;
  for (const ReservedPort& r : held) {
    SCOPED_TRACE(r.port());
    ports.insert(r.port());
    EXPECT_TRUE(r.port() < low || r.port() > high) << "ephemeral range " << low << "-" << high;
    EXPECT_EQ(BindError(r.port()), 0);
    EXPECT_FALSE(LockableElsewhere(r.port()));
  }
  EXPECT_EQ(ports.size(), held.size());
}

TEST(ReservedPort, AMoveKeepsTheLockAndTheEndReleasesIt) {
  ReservedPort first;
  const std::uint16_t port = first.port();
  ReservedPort moved(std::move(first));
  EXPECT_EQ(moved.port(), port);
  EXPECT_FALSE(LockableElsewhere(port));
  ReservedPort other;
  other = std::move(moved);
  EXPECT_EQ(other.port(), port);
  EXPECT_FALSE(LockableElsewhere(port));
  { ReservedPort gone = std::move(other); }
  EXPECT_TRUE(LockableElsewhere(port));
}

TEST(RefusedPort, RefusesConnectionsAndCannotBeTakenWhileHeld) {
  const RefusedPort refused;
  ASSERT_NE(refused.port(), 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = Loopback(refused.port());
  EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(fd);
  EXPECT_EQ(BindError(refused.port()), EADDRINUSE);
}

}  // namespace
}  // namespace test_support
