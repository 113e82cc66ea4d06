/*
 * Builds a libcurl share handle that shares cookies alone and lends it out through share().
 * Libcurl calls back into the jar to lock one mutex per kind of data. If setup fails the handle
 * stays null, and NewCookieJar then returns null.
 */
#include "platform/curl/cookie_jar.h"

#include <array>
#include <cstddef>
#include <mutex>

#include "platform/curl/handles.h"

namespace platform::curl {

namespace {

class curlCookieJar final : public CookieJar {
 public:
  curlCookieJar() {
    if (!GlobalInit()) return;
    share_.reset(curl_share_init());
    if (!share_) return;
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    if (curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
      share_.reset();
    }
  }
  void* share() const override { return share_.get(); }
  bool ok() const { return share_ != nullptr; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<curlCookieJar*>(self)->Mutex(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<curlCookieJar*>(self)->Mutex(data).unlock();
  }
  std::mutex& Mutex(curl_lock_data data) {
    // An out-of-range kind falls back to mutex 0, the same one for lock and unlock.
    return mu_[static_cast<std::size_t>(data) < mu_.size() ? data : 0];
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> mu_;
  // Declared after mu_ so that it is destroyed first: curl_share_cleanup still calls Lock and
  // Unlock.
  ShareHandle share_;
};

}  // namespace

std::shared_ptr<CookieJar> NewCookieJar() {
  auto jar = std::make_shared<curlCookieJar>();
  if (!jar->ok()) return nullptr;
  return jar;
}

}  // namespace platform::curl
