#include "platform/curl/verify_store.h"

#include <memory>

#include "platform/curl/handles.h"

namespace platform::curl {

namespace {

// libcurl's built-in CA bundle (the system's), or null when it cannot be read.
const TrustAnchors* systemAnchors() {
  static const std::shared_ptr<const TrustAnchors> anchors =
      []() -> std::shared_ptr<const TrustAnchors> {
    if (!GlobalInit()) return nullptr;
    EasyHandle easy(curl_easy_init());
    char* path = nullptr;
    if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &path) != CURLE_OK ||
        path == nullptr) {
      return nullptr;
    }
    auto read = TrustAnchors::FromPEMFile(path);
    return read ? *read : nullptr;
  }();
  return anchors.get();
}

}  // namespace

VerifyStore::VerifyStore(const TrustAnchors* extra) : store_(X509_STORE_new()) {
  if (store_ == nullptr) return;
  // libcurl's own settings for the stores it makes.
  X509_STORE_set_flags(store_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  if (const TrustAnchors* system = systemAnchors()) system->AddTo(store_);
  if (extra != nullptr) extra->AddTo(store_);
}

VerifyStore::~VerifyStore() { X509_STORE_free(store_); }

void VerifyStore::InstallIn(SSL_CTX* ctx) const {
  if (store_ != nullptr) SSL_CTX_set1_cert_store(ctx, store_);
}

}  // namespace platform::curl
