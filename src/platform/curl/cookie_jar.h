#pragma once

#include <memory>

namespace platform::curl {

// An in-memory cookie jar: libcurl's cookie engine in a share handle, so every transfer given
// the jar (redirect hops included) stores into and sends from the same store. Domains are
// checked against the public-suffix list. Never written to disk. Safe for concurrent use:
// libcurl takes the jar's lock around every access.
class CookieJar {
 public:
  virtual ~CookieJar() = default;
  // The CURLSH handle to set as CURLOPT_SHARE; owned by the jar.
  virtual void* share() const = 0;
};

// A new, empty jar; null when libcurl cannot make one, which only happens when memory is
// exhausted.
std::shared_ptr<CookieJar> NewCookieJar();

}  // namespace platform::curl
