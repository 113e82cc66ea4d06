#pragma once

// Include only from .cc files: it brings in OpenSSL's headers.

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/curl/trust_anchors.h"

namespace platform::curl {

// The certificates that servers are verified against: the system's bundle, parsed once per
// process, and a transport's extra anchors, in one store that every connection of the
// transport shares. (Left to itself, libcurl parses the bundle again for each of the engine's
// pools and keeps a copy per pool.) Immutable after construction.
class VerifyStore {
 public:
  explicit VerifyStore(const TrustAnchors* extra);
  ~VerifyStore();
  VerifyStore(const VerifyStore&) = delete;
  VerifyStore& operator=(const VerifyStore&) = delete;

  // Makes `ctx` verify against this store. Without a store (no memory when it was made) the
  // context keeps the empty one libcurl gave it, and every certificate is refused.
  void InstallIn(SSL_CTX* ctx) const;

 private:
  X509_STORE* store_;
};

}  // namespace platform::curl
