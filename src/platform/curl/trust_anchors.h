#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.h"

namespace platform::curl {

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

}  // namespace platform::curl
