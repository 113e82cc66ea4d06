#pragma once

// Ports for tests that run side by side with other tests (ctest -j, several checkouts on one
// machine). A port picked by binding port 0 and closing the socket can be taken by anyone
// before it is used again, most often by an outgoing connection, since the kernel hands out
// that same ephemeral range. So: servers in this process bind port 0 and read it back; the
// pelorid binary is started with PORT=0 and names its port in the log; programs that cannot
// report a port of their own (redis-server, nginx, chromedriver) get a ReservedPort.

#include <cstdint>

namespace test_support {

// A loopback port outside the kernel's ephemeral range (/proc/sys/net/ipv4/ip_local_port_range),
// held for this object's life through an exclusive lock on the file PORT.lock in
// kReservedPortDir, which every test process (and tests/support/ports.sh) takes before using a
// port of that range; nothing on 127.0.0.1 listened on it when it was taken. The lock goes with
// the process, so a crashed test leaves no port taken. Throws std::runtime_error when no port
// can be had. Movable, not copyable; not thread-safe.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(ReservedPort&& other) noexcept;
  ReservedPort& operator=(ReservedPort&& other) noexcept;
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int lock_fd_ = -1;
  std::uint16_t port_ = 0;
};

inline constexpr char kReservedPortDir[] = "/tmp/pelorid-test-ports";

// A port on 127.0.0.1 to which every connection is refused, for as long as this object lives:
// a socket bound there that never listens, so that no one else can bind the port meanwhile.
// Throws std::runtime_error when no socket can be bound. Not copyable.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
