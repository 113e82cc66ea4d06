#pragma once

// HTTPS for fixtures: a certificate authority made at test time with the openssl command, and
// Debian's nginx serving HTTPS with HTTP/2 on loopback in front of plain-HTTP fixture servers.
// Nothing here is trusted by anything but the client that a test hands the authority to.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/temp_dir.h"

namespace test_support {

// A certificate and its private key, as PEM files.
struct Certificate {
  std::string certFile;
  std::string keyFile;
};

// A certificate authority of its own, made with the openssl command in a folder of its own.
// Keys are P-256; certificates are valid from a day ago for a week. Throws std::runtime_error
// when openssl fails.
class TestCertificateAuthority {
 public:
  TestCertificateAuthority();

  // The authority's own certificate: the file that a client under test is told to trust.
  const std::string& CertFile() const { return root_.certFile; }
  std::string dir() const { return dir_.path().string(); }

  // A server certificate for `names` (subject alternative names such as "DNS:site.test" or
  // "IP:127.0.0.1"), signed by this authority. `label` names the files.
  Certificate Issue(const std::string& label, const std::vector<std::string>& names) const;
  // A certificate for `names` signed by its own key: no authority vouches for it.
  Certificate SelfSigned(const std::string& label, const std::vector<std::string>& names) const;

 private:
  TempDir dir_;
  Certificate root_;
};

// Debian's nginx, serving HTTPS on loopback: each listener with its own certificate, speaking
// HTTP/2 (ALPN "h2") and HTTP/1.1, and passing every request unbuffered over HTTP/1.1 to its
// upstream (a test_support::Server, say). Each listener has an access log of its own that records
// nginx's connection number, so tests can count the connections a client opened. Started and
// ready on construction, stopped on destruction. Throws std::runtime_error when nginx does not
// start.
class TlsFront {
 public:
  struct Listener {
    Certificate certificate;
    std::string upstream;  // "127.0.0.1:PORT"
    std::string address = "127.0.0.1";
  };

  explicit TlsFront(std::vector<Listener> listeners);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  std::uint16_t port(std::size_t listener = 0) const { return ports_.at(listener).port(); }
  // "https://address:port"
  std::string Origin(std::size_t listener = 0) const;

  // Requests that listener `listener` has answered, one per line of its access log in order of
  // completion: "CONNECTION PROTOCOL STATUS URI", e.g. "3 HTTP/2.0 200 /favicon.ico".
  std::vector<std::string> Requests(std::size_t listener = 0) const;
  // Distinct connections among those requests.
  int Connections(std::size_t listener = 0) const;
  // nginx logs a request after its answer has gone out: waits up to 10 seconds until at
  // least `count` requests are logged. False on time-out.
  bool WaitForRequests(std::size_t count, std::size_t listener = 0) const;

 private:
  void Start();

  std::vector<Listener> listeners_;
  std::vector<ReservedPort> ports_;
  TempDir dir_;
  pid_t pid_ = -1;
};

// A TCP listener on a loopback address that never accepts and never answers: the kernel
// completes connections into its backlog, and a TLS client then waits for a server greeting
// that never comes.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address = "127.0.0.1");
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
