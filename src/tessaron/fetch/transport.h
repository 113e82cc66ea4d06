#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "tessaron/fetch/guard.h"
#include "tessaron/fetch/http_client.h"

namespace platform::curl {
class Engine;
}

namespace tessaron {

class CookieJar;
class TrustAnchors;
namespace fetch_internal {
class VerifyStore;
}

// The guarded transport: sends one request over the process's libcurl engine and returns once
// the response headers have arrived. Every address libcurl dials passes
// controlBlockPrivateAddr under the transport's policy; no proxy is ever used; only http and
// https are spoken. Settings: connect limit 30 s, TCP keep-alive 30 s, at most 4 idle
// connections kept in each of the engine's 32 pools, each closed after 90 s idle, HTTP/2 over
// TLS, gzip offered and decoded.
// Safe for concurrent use.
class SafeTransport {
 public:
  SafeTransport(std::shared_ptr<platform::curl::Engine> engine, AddressPolicy policy,
                std::vector<std::string> resolve,
                std::shared_ptr<const TrustAnchors> extraTrust = nullptr);
  // A transport whose engine could not start: every request fails with `startError`.
  explicit SafeTransport(platform::Error startError);
  ~SafeTransport();

  const AddressPolicy& Policy() const { return *policy_; }

  // Sends `request` once (no redirect following), with the cookies of `jar`, and fails with
  // the time-limit error once `deadline` passes, also while the body is being read. Errors are
  // the cause alone; the client wraps them.
  boost::asio::awaitable<std::expected<Response, platform::Error>> RoundTrip(
      Request request, std::shared_ptr<CookieJar> jar,
      std::chrono::steady_clock::time_point deadline) const;

  // Live transfers (headers awaited or body unread), for tests and benchmarks.
  std::size_t ActiveTransfers() const;
  // Threads of the engine, for benchmarks.
  const std::shared_ptr<platform::curl::Engine>& engine() const { return engine_; }

 private:
  std::shared_ptr<platform::curl::Engine> engine_;
  std::shared_ptr<const AddressPolicy> policy_;
  std::vector<std::string> resolve_;
  // The system's certificates and the extra ones: one store for every connection.
  std::shared_ptr<const fetch_internal::VerifyStore> verify_;
  std::optional<platform::Error> startError_;
};

// Certificates that a transport trusts in addition to the system's store, read from a PEM
// file. Verification stays complete (chain and host name); these only add roots, for a
// private certificate authority such as the one a test makes. Immutable.
class TrustAnchors {
 public:
  // Reads every certificate of the PEM file at `path`. Fails when the file cannot be read or
  // holds no certificate.
  static std::expected<std::shared_ptr<const TrustAnchors>, platform::Error> FromPEMFile(
      const std::string& path);
  ~TrustAnchors();
  TrustAnchors(const TrustAnchors&) = delete;
  TrustAnchors& operator=(const TrustAnchors&) = delete;

  // Adds the certificates to `x509Store` (an OpenSSL X509_STORE).
  void AddTo(void* x509Store) const;

 private:
  TrustAnchors() = default;
  std::vector<void*> certificates_;  // X509*, owned
};

// A transport with an explicit policy. `resolveForTest` holds CURLOPT_RESOLVE entries
// ("host:port:address[,address]") that fix the addresses libcurl dials for fixture names;
// `extraTrust` adds trusted certificates to the system's store.
std::expected<std::shared_ptr<SafeTransport>, platform::Error> newSafeTransport(
    AddressPolicy policy, std::vector<std::string> resolveForTest = {},
    std::shared_ptr<const TrustAnchors> extraTrust = nullptr);

// The transport of NewDefaultHTTPTransport, made on first use: the production guard with nothing
// exempt and the system's certificates only. The service builds its own transport from its
// settings at start-up instead. Should the fetch engine fail to start, every request through it
// fails with the reason.
const std::shared_ptr<SafeTransport>& defaultTransport();

}  // namespace tessaron
