#include "platform/curl/trust_anchors.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

namespace platform::curl {

std::expected<std::shared_ptr<const TrustAnchors>, Error> TrustAnchors::FromPEMFile(
    const std::string& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), &BIO_free);
  if (!bio) {
    ERR_clear_error();
    return std::unexpected(Error(path + ": " + std::strerror(errno)));
  }
  std::shared_ptr<TrustAnchors> anchors(new TrustAnchors());
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    anchors->certificates_.push_back(cert);
  }
  // The read ends with a "no start line" error at the end of the file.
  ERR_clear_error();
  if (anchors->certificates_.empty()) {
    return std::unexpected(Error(path + ": no PEM certificate"));
  }
  return anchors;
}

TrustAnchors::~TrustAnchors() {
  for (void* cert : certificates_) X509_free(static_cast<X509*>(cert));
}

void TrustAnchors::AddTo(void* x509Store) const {
  // A store that already holds a certificate keeps it; OpenSSL may report that as an error.
  for (void* cert : certificates_) {
    X509_STORE_add_cert(static_cast<X509_STORE*>(x509Store), static_cast<X509*>(cert));
  }
  ERR_clear_error();
}

}  // namespace platform::curl
