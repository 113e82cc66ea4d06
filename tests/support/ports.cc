#include "support/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_support {
namespace {

// Ports below this are left to the machine's own services.
constexpr int kLowestPort = 20000;
constexpr int kHighestPort = 65535;

// The kernel's ephemeral range; the usual default when it cannot be read.
std::pair<int, int> EphemeralRange() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  if (in >> low >> high && low > 0 && low <= high) return {low, high};
  return {32768, 60999};
}

// Every port from kLowestPort up that the kernel never hands out by itself.
std::vector<std::uint16_t> Candidates() {
  const auto [low, high] = EphemeralRange();
  std::vector<std::uint16_t> out;
  for (int p = kLowestPort; p <= kHighestPort; ++p) {
    if (p < low || p > high) out.push_back(static_cast<std::uint16_t>(p));
  }
  return out;
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// True when a listener could bind 127.0.0.1:`port` now. SO_REUSEADDR, as servers set it, so
// that connections of an earlier user still in TIME_WAIT do not count as a use.
bool Bindable(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in addr = Loopback(port);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The folder of lock files, writable by every user of the machine.
void MakeLockDir() {
  if (::mkdir(kReservedPortDir, 01777) == 0) ::chmod(kReservedPortDir, 01777);
}

}  // namespace

ReservedPort::ReservedPort() {
  MakeLockDir();
  const std::vector<std::uint16_t> candidates = Candidates();
  if (candidates.empty()) throw std::runtime_error("no port outside the ephemeral range");
  // Processes that start together begin their walk at different places.
  const auto seed = static_cast<std::size_t>(::getpid()) * 7919 +
                    static_cast<std::size_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count() & 0xffff);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::uint16_t port = candidates[(seed + i) % candidates.size()];
    const std::string lock = std::string(kReservedPortDir) + "/" + std::to_string(port) + ".lock";
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !Bindable(port)) {
      ::close(fd);
      continue;
    }
    lock_fd_ = fd;
    port_ = port;
    return;
  }
  throw std::runtime_error("every port outside the ephemeral range is taken");
}

ReservedPort::~ReservedPort() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

ReservedPort::ReservedPort(ReservedPort&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)), port_(std::exchange(other.port_, 0)) {}

ReservedPort& ReservedPort::operator=(ReservedPort&& other) noexcept {
  if (this != &other) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    port_ = std::exchange(other.port_, 0);
  }
  return *this;
}

RefusedPort::RefusedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot bind a loopback socket");
  }
  port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort() { ::close(fd_); }

}  // namespace test_support
