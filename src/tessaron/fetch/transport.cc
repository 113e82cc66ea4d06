#include "tessaron/fetch/transport.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/curl/engine.h"
#include "platform/curl/handles.h"
#include "platform/curl/url.h"
#include "tessaron/fetch/cookie_jar.h"
#include "tessaron/fetch/outcome.h"

namespace tessaron {

using platform::Error;

namespace {

class curlCookieJar final : public CookieJar {
 public:
  curlCookieJar() {
    if (!platform::curl::GlobalInit()) return;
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
    return mu_[static_cast<std::size_t>(data) < mu_.size() ? data : 0];
  }

  std::array<std::mutex, CURL_LOCK_DATA_LAST> mu_;
  platform::curl::ShareHandle share_;
};

// Held body bytes before a reader asks for them; the transfer pauses beyond this, so a response
// that nobody reads holds little memory.
constexpr std::size_t kPrefetch = 64 * 1024;

// How long after its own time limit the engine ends a transfer that libcurl has not ended.
constexpr std::chrono::milliseconds kDeadlineGrace{20};

// The error of a fetch whose body (or header fields) could not be stored.
constexpr const char* kOutOfMemory = "http: out of memory for the response";

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The dialled address as "ip:port", or "[ip%zone]:port" for IPv6.
std::string formatSockaddr(const curl_sockaddr& a) {
  if (a.family == AF_INET && a.addrlen >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a.addr);
    std::array<std::uint8_t, 4> b;
    std::memcpy(b.data(), &in->sin_addr, 4);
    return platform::net::Addr::From4(b).String() + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (a.family == AF_INET6 && a.addrlen >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.addr);
    std::array<std::uint8_t, 16> b;
    std::memcpy(b.data(), &in6->sin6_addr, 16);
    std::string host = platform::net::Addr::From16(b).String();
    if (in6->sin6_scope_id != 0) {
      char name[IF_NAMESIZE];
      host += "%";
      host += if_indextoname(in6->sin6_scope_id, name) != nullptr
                  ? std::string(name)
                  : std::to_string(in6->sin6_scope_id);
    }
    return "[" + host + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "address family " + std::to_string(a.family);
}

}  // namespace

std::shared_ptr<CookieJar> mustInitCookieJar() {
  auto jar = std::make_shared<curlCookieJar>();
  if (!jar->ok()) {
    std::fprintf(stderr, "tessaron: cannot create cookie jar\n");
    std::abort();
  }
  return jar;
}

namespace fetch_internal {

// The certificates that servers are verified against: the system's bundle, parsed once per
// process, and a transport's extra anchors, in one store that every connection of the
// transport shares. (Left to itself, libcurl parses the bundle again for each of the engine's
// pools and keeps a copy per pool.) Immutable after construction.
class VerifyStore {
 public:
  explicit VerifyStore(const TrustAnchors* extra) : store_(X509_STORE_new()) {
    if (store_ == nullptr) return;
    // libcurl's own settings for the stores it makes.
    X509_STORE_set_flags(store_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    if (const TrustAnchors* system = SystemAnchors()) system->AddTo(store_);
    if (extra != nullptr) extra->AddTo(store_);
  }
  ~VerifyStore() { X509_STORE_free(store_); }
  VerifyStore(const VerifyStore&) = delete;
  VerifyStore& operator=(const VerifyStore&) = delete;

  // Makes `ctx` verify against this store. Without a store (no memory when it was made) the
  // context keeps the empty one libcurl gave it, and every certificate is refused.
  void InstallIn(SSL_CTX* ctx) const {
    if (store_ != nullptr) SSL_CTX_set1_cert_store(ctx, store_);
  }

 private:
  // libcurl's built-in CA bundle (the system's), or null when it cannot be read.
  static const TrustAnchors* SystemAnchors() {
    static const std::shared_ptr<const TrustAnchors> anchors =
        []() -> std::shared_ptr<const TrustAnchors> {
      if (!platform::curl::GlobalInit()) return nullptr;
      platform::curl::EasyHandle easy(curl_easy_init());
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

  X509_STORE* store_;
};

// One request on the wire: the easy handle, the response as it arrives, and the coroutine
// waiting for it. Callbacks run on the engine thread; readers run on their own executors; the
// two meet under mu_.
class Body final : public platform::curl::Transfer, public std::enable_shared_from_this<Body> {
 public:
  Body(platform::curl::EasyHandle easy, std::weak_ptr<platform::curl::Engine> engine,
       std::shared_ptr<const AddressPolicy> policy, std::shared_ptr<const VerifyStore> verify,
       Request request, std::shared_ptr<CookieJar> jar)
      : Transfer(std::move(easy)),
        engine_(std::move(engine)),
        policy_(std::move(policy)),
        verify_(std::move(verify)),
        request_(std::move(request)),
        jar_(std::move(jar)) {}

  // The handle points into members (URL, lists, error buffer): let it go before they do.
  ~Body() override { CleanupEasy(); }

  // Sets every option of the transfer. False when libcurl refuses one.
  bool Configure(const std::vector<std::string>& resolve,
                 std::chrono::steady_clock::time_point deadline) {
    CURL* e = easy();
    errbuf_[0] = '\0';
    for (const auto& f : request_.Header) {
      if (!headers_.Append(f.name + ": " + f.value)) return false;
    }
    for (const auto& r : resolve) {
      if (!resolve_.Append(r)) return false;
    }
    started_ = std::chrono::steady_clock::now();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - started_);
    long timeoutMs = std::max<long>(1, static_cast<long>(left.count()));
    bool ok = true;
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    // One parse: the transfer connects to the host of the very URL object that was checked.
    set(curl_easy_setopt(e, CURLOPT_CURLU, request_.URL().get()));
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    // Redirects are followed by the client, which checks every target first.
    set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    // An empty proxy disables proxies named by the environment too.
    set(curl_easy_setopt(e, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(e, CURLOPT_NOPROXY, "*"));
    // NOSIGNAL: libcurl may otherwise use signals for resolver timeouts, unsafe with threads.
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30000L));
    set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs));
    set(curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L));
    set(curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L));
    set(curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L));
    set(curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, 90L));
    set(curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L));
    set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
    set(curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L));
    // Certificates are verified in full, chain and host name, against the transport's store:
    // the system's bundle and any extra roots. libcurl reads no CA file or folder itself.
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(e, CURLOPT_CAINFO, nullptr));
    set(curl_easy_setopt(e, CURLOPT_CAPATH, nullptr));
    set(curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Body::OnSslContext));
    set(curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, verify_.get()));
    set(curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip"));
    set(curl_easy_setopt(e, CURLOPT_SHARE, jar_->share()));
    set(curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""));
    set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_.data()));
    set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()));
    if (!resolve_.empty()) set(curl_easy_setopt(e, CURLOPT_RESOLVE, resolve_.get()));
    set(curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Body::OnOpenSocket));
    set(curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this));
    set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Body::OnHeader));
    set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Body::OnWrite));
    set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Body::OnConnected));
    set(curl_easy_setopt(e, CURLOPT_PREREQDATA, this));
    // libcurl's limit does not run while the transfer waits for another one's connection;
    // the engine ends it soon after its own limit whatever state it is in.
    SetDeadline(deadline + kDeadlineGrace);
    return ok;
  }

  void Start() {
    if (auto engine = engine_.lock()) {
      engine->Add(shared_from_this());
    } else {
      std::lock_guard lock(mu_);
      phase_ = Phase::kDone;
      error_ = Error("transport closed");
    }
  }

  // Waits for the final response's headers. On success fills `out`.
  boost::asio::awaitable<std::expected<void, Error>> AwaitHeaders(Response& out) {
    co_await WaitUntil([](const Body& b) { return b.headersDone_ || b.phase_ == Phase::kDone; });
    std::lock_guard lock(mu_);
    if (!headersDone_) co_return std::unexpected(error_.value_or(Error("no response")));
    out.StatusCode = status_;
    out.Header = fields_;
    out.ContentLength = contentLength_;
    out.URL = request_.URLString();
    co_return std::expected<void, Error>();
  }

  // Collects the body up to `limit` bytes; see Response::ReadBody.
  boost::asio::awaitable<std::expected<std::string, Error>> ReadAll(std::size_t limit) {
    bool resume = false;
    bool capped = false;
    {
      std::lock_guard lock(mu_);
      if (closed_) co_return std::unexpected(Error("http: read on closed response body"));
      collecting_ = true;
      limit_ = limit;
      if (buf_.size() >= limit_) {
        buf_.resize(limit_);
        capped_ = capped = true;
      } else if (phase_ != Phase::kDone) {
        // The buffer grows as the body arrives (OnWrite): reserving the cap, or an announced
        // length, up front would let many slow bodies claim address space they never fill.
        resume = paused_;
        paused_ = false;
      }
    }
    if (capped) {
      Close();  // nothing more is wanted
    } else if (resume) {
      if (auto engine = engine_.lock()) engine->Unpause(shared_from_this());
    }
    co_await WaitUntil([](const Body& b) { return b.phase_ == Phase::kDone || b.capped_; });
    std::string out;
    {
      std::lock_guard lock(mu_);
      if (!capped_ && error_) co_return std::unexpected(*error_);
      out = std::move(buf_);
      buf_ = std::string();
    }
    Close();
    // Growth by doubling may leave up to half the room unused; a body kept for long (icons
    // are cached) gives it back. shrink_to_fit keeps the buffer when it cannot allocate.
    if (out.capacity() - out.size() > out.size() / 8 + 4096) out.shrink_to_fit();
    co_return out;
  }

  void Close() {
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
      if (phase_ == Phase::kDone) return;
    }
    if (auto engine = engine_.lock()) engine->Cancel(shared_from_this());
  }

  void Done(CURLcode result) override {
    std::unique_lock lock(mu_);
    phase_ = Phase::kDone;
    if (result != CURLE_OK && !(capped_ && result == CURLE_WRITE_ERROR)) {
      error_ = ErrorFor(result);
    }
    WakeLocked(lock);
  }

 private:
  enum class Phase { kRunning, kDone };

  Error ErrorFor(CURLcode result) const {
    if (result == CURLE_WRITE_ERROR && writeError_) return *writeError_;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started_)
                        .count();
    if (!connected_ &&
        (result == CURLE_OPERATION_TIMEDOUT || std::chrono::steady_clock::now() >= *deadline())) {
      // No connection was ready in time: neither this transfer's own (TCP connect and TLS
      // handshake) nor the one of another transfer to the same host that it waited for.
      // libcurl words the latter as a failed name resolution.
      const std::string& scheme = request_.Scheme();
      return Error("connecting to " + request_.URL().Host() + ":" +
                       request_.URL().Port().value_or(scheme == "https" ? "443" : "80") +
                       " timed out after " + std::to_string(ms) + " ms",
                   kFetchTimedOut);
    }
    if (result == CURLE_OPERATION_TIMEDOUT && errbuf_[0] == '\0') {
      return Error("request timed out after " + std::to_string(ms) + " ms",  // by the engine
                   kFetchTimedOut);
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && closed_) {
      return Error("http: read on closed response body");
    }
    if (hookError_ && result == CURLE_COULDNT_CONNECT) return *hookError_;
    std::string text =
        errbuf_[0] != '\0' ? std::string(errbuf_.data()) : curl_easy_strerror(result);
    // libcurl words its own time limit (the exchange's deadline) itself.
    if (result == CURLE_OPERATION_TIMEDOUT) return Error(std::move(text), kFetchTimedOut);
    return Error(std::move(text));
  }

  // Suspends until `ready` holds, then resumes on the caller's executor.
  template <typename Ready>
  boost::asio::awaitable<void> WaitUntil(Ready ready) {
    auto wait = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [this, ready](auto handler) {
          auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
          auto wake = [handler = std::move(handler), work = std::move(work)]() mutable {
            auto ex = work.get_executor();
            boost::asio::post(ex, [handler = std::move(handler), work = std::move(work)]() mutable {
              std::move(handler)();
            });
          };
          std::unique_lock lock(mu_);
          if (ready(*this)) {
            lock.unlock();
            wake();
            return;
          }
          waiter_ = std::move(wake);
        },
        boost::asio::use_awaitable);
    co_await std::move(wait);
    // The engine thread may still be inside the wake that resumed us, holding copies of our
    // executor, which may refer to our io_context (a strand does). Once past the gate, the
    // engine refers to nothing of ours, and whoever owns our io_context may end it as soon as
    // we have finished.
    std::lock_guard passed(wakeGate_);
  }

  // Hands the waiting coroutine, if any, to its executor, and holds wakeGate_ until every copy
  // of that executor is gone. Unlocks `lock` (mu_) first: a context that is shutting down may
  // destroy the handler right there, and with it the coroutine's frame, whose response takes
  // mu_ to close.
  void WakeLocked(std::unique_lock<std::mutex>& lock) {
    std::move_only_function<void()> wake = std::move(waiter_);
    waiter_ = nullptr;
    lock.unlock();
    if (!wake) return;
    std::lock_guard gate(wakeGate_);
    wake();
    wake = nullptr;
  }

  // Runs once the connection is ready (connected, TLS done, or reused), before the request is
  // sent.
  static int OnConnected(void* self, char*, char*, int, int) noexcept {
    auto* b = static_cast<Body*>(self);
    std::lock_guard lock(b->mu_);
    b->connected_ = true;
    return CURL_PREREQFUNC_OK;
  }

  // Runs for each new TLS connection, before the handshake.
  static CURLcode OnSslContext(CURL*, void* sslContext, void* store) noexcept {
    static_cast<const VerifyStore*>(store)->InstallIn(static_cast<SSL_CTX*>(sslContext));
    return CURLE_OK;
  }

  // libcurl's callbacks are C: an exception must not unwind through them. The only one that
  // can arise is std::bad_alloc, and it fails this transfer alone.
  static curl_socket_t OnOpenSocket(void* self, curlsocktype type, curl_sockaddr* a) noexcept {
    try {
      return OpenSocket(static_cast<Body*>(self), type, a);
    } catch (const std::bad_alloc&) {
      return CURL_SOCKET_BAD;
    }
  }
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* self) noexcept {
    try {
      return Header(static_cast<Body*>(self), std::string_view(data, size * n));
    } catch (const std::bad_alloc&) {
      static_cast<Body*>(self)->FailWrite();
      return 0;
    }
  }

  static curl_socket_t OpenSocket(Body* b, curlsocktype, curl_sockaddr* a) {
    std::string address = formatSockaddr(*a);
    auto allowed = controlBlockPrivateAddr("tcp", address, *b->policy_);
    if (!allowed) {
      std::lock_guard lock(b->mu_);
      // The dialer reports the first refusal when no address could be reached.
      if (!b->hookError_) b->hookError_ = Error::Wrap("dial tcp " + address, allowed.error());
      return CURL_SOCKET_BAD;
    }
    return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  }

  // Records the failure of an allocation for the body or the header fields; the transfer then
  // ends with CURLE_WRITE_ERROR and this error.
  void FailWrite() noexcept {
    std::lock_guard lock(mu_);
    if (!writeError_) writeError_.emplace(kOutOfMemory);
  }

  static std::size_t Header(Body* b, std::string_view line) {
    const std::size_t len = line.size();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::unique_lock lock(b->mu_);
    if (b->headersDone_) return len;  // trailers
    if (line.starts_with("HTTP/")) {
      b->fields_.clear();
      return len;
    }
    if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(b->easy(), CURLINFO_RESPONSE_CODE, &code);
      if (code >= 100 && code < 200) {
        b->fields_.clear();  // an interim response; the final one follows
        return len;
      }
      b->FinishHeadersLocked(static_cast<int>(code));
      b->WakeLocked(lock);
      return len;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !b->fields_.empty()) {
      b->fields_.back().value += " ";
      b->fields_.back().value += trimOWS(line);
      return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    b->fields_.push_back({std::string(trimOWS(line.substr(0, colon))),
                          std::string(trimOWS(line.substr(colon + 1)))});
    return len;
  }

  void FinishHeadersLocked(int code) {
    headersDone_ = true;
    status_ = code;
    bool decoded = false, chunked = false;
    std::optional<std::int64_t> length;
    bool lengthValid = true;
    for (const auto& f : fields_) {
      if (equalFold(f.name, "Content-Encoding") && !equalFold(f.value, "identity")) decoded = true;
      if (equalFold(f.name, "Transfer-Encoding") && f.value.find("chunked") != std::string::npos) {
        chunked = true;
      }
      if (equalFold(f.name, "Content-Length")) {
        std::int64_t v = -1;
        auto [end, ec] = std::from_chars(f.value.data(), f.value.data() + f.value.size(), v);
        if (ec != std::errc() || end != f.value.data() + f.value.size() || v < 0 ||
            (length && *length != v)) {
          lengthValid = false;
        } else {
          length = v;
        }
      }
    }
    if (code == 204 || code == 304) {
      contentLength_ = 0;
    } else if (decoded) {
      // The body is delivered decompressed; the announced length and coding no longer apply.
      std::erase_if(fields_, [](const HeaderField& f) {
        return equalFold(f.name, "Content-Encoding") || equalFold(f.name, "Content-Length");
      });
      contentLength_ = -1;
    } else if (!chunked && length && lengthValid) {
      contentLength_ = *length;
      // A body that fits the prefetch room is held whole: size the buffer once.
      if (contentLength_ <= static_cast<std::int64_t>(kPrefetch)) {
        buf_.reserve(static_cast<std::size_t>(contentLength_));
      }
    }
  }

  static std::size_t OnWrite(char* data, std::size_t size, std::size_t n, void* self) noexcept {
    auto* b = static_cast<Body*>(self);
    std::size_t len = size * n;
    std::unique_lock lock(b->mu_);
    if (b->closed_) return 0;
    if (!b->collecting_) {
      // No reader yet: hold a little, then wait for one without reading further.
      if (b->buf_.size() >= kPrefetch) {
        b->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      if (!b->GrowLocked(len)) return 0;
      b->buf_.append(data, len);
      return len;
    }
    std::size_t room = b->limit_ - b->buf_.size();
    if (len < room) {
      if (!b->GrowLocked(len)) return 0;
      b->buf_.append(data, len);
      return len;
    }
    // The cap is reached: keep exactly `limit` bytes and stop the transfer, so memory stays
    // bounded whatever the server (or the decompressor) would still deliver.
    if (!b->GrowLocked(room)) return 0;
    b->buf_.append(data, room);
    b->capped_ = true;
    b->WakeLocked(lock);
    return 0;  // short count: libcurl ends the transfer
  }

  // Makes room for `extra` more bytes. The buffer follows the body as it arrives: it doubles,
  // but never past the announced length (when the body is not decoded) or the reader's cap,
  // so an honest length ends in an exact fit. False, with the transfer's error recorded, when
  // the allocation fails: that fails this fetch and nothing else.
  bool GrowLocked(std::size_t extra) noexcept {
    const std::size_t need = buf_.size() + extra;
    if (need <= buf_.capacity()) return true;
    std::size_t ceiling = collecting_ ? limit_ : std::max(need, kPrefetch);
    if (contentLength_ >= 0) {
      ceiling = std::min(ceiling, static_cast<std::size_t>(contentLength_));
    }
    const std::size_t target = std::max(need, std::min(2 * buf_.capacity(), ceiling));
    try {
      // A fresh string gets exactly `target`; reserve on the old one would round a step
      // towards the ceiling up to twice its capacity.
      std::string next;
      next.reserve(target);
      next.append(buf_);
      buf_.swap(next);
      return true;
    } catch (const std::bad_alloc&) {
      if (!writeError_) writeError_.emplace(kOutOfMemory);
      return false;
    }
  }

  std::weak_ptr<platform::curl::Engine> engine_;
  std::shared_ptr<const AddressPolicy> policy_;
  std::shared_ptr<const VerifyStore> verify_;
  Request request_;
  std::shared_ptr<CookieJar> jar_;
  platform::curl::SList headers_;
  platform::curl::SList resolve_;
  std::array<char, CURL_ERROR_SIZE> errbuf_{};

  std::mutex mu_;
  Phase phase_ = Phase::kRunning;
  bool headersDone_ = false;
  bool collecting_ = false;
  bool paused_ = false;
  bool capped_ = false;
  bool closed_ = false;
  bool connected_ = false;
  std::chrono::steady_clock::time_point started_;
  std::size_t limit_ = 0;
  int status_ = 0;
  std::int64_t contentLength_ = -1;
  std::vector<HeaderField> fields_;
  std::string buf_;
  std::optional<Error> error_;
  std::optional<Error> hookError_;
  std::optional<Error> writeError_;
  std::move_only_function<void()> waiter_;
  // Held by a waker until it is done with the waiter's executor; see WaitUntil.
  std::mutex wakeGate_;
};

}  // namespace fetch_internal

SafeTransport::SafeTransport(std::shared_ptr<platform::curl::Engine> engine, AddressPolicy policy,
                             std::vector<std::string> resolve,
                             std::shared_ptr<const TrustAnchors> extraTrust)
    : engine_(std::move(engine)),
      policy_(std::make_shared<const AddressPolicy>(std::move(policy))),
      resolve_(std::move(resolve)),
      verify_(std::make_shared<const fetch_internal::VerifyStore>(extraTrust.get())) {}

SafeTransport::SafeTransport(Error startError)
    : policy_(std::make_shared<const AddressPolicy>()), startError_(std::move(startError)) {}

SafeTransport::~SafeTransport() = default;

std::size_t SafeTransport::ActiveTransfers() const { return engine_ ? engine_->Active() : 0; }

boost::asio::awaitable<std::expected<Response, Error>> SafeTransport::RoundTrip(
    Request request, std::shared_ptr<CookieJar> jar,
    std::chrono::steady_clock::time_point deadline) const {
  const std::string& scheme = request.Scheme();
  if (scheme != "http" && scheme != "https") {
    // Only http and https are ever spoken, on the first request and on every hop.
    co_return std::unexpected(Error("unsupported protocol scheme \"" + scheme + "\""));
  }
  if (!engine_) co_return std::unexpected(*startError_);
  platform::curl::EasyHandle easy(curl_easy_init());
  if (!easy) co_return std::unexpected(Error("curl: cannot create easy handle"));
  // Connections are reused per origin only, so one origin's transfers share a pool.
  const std::string origin =
      scheme + "://" + request.URL().Host() + ":" + request.URL().Port().value_or("");
  auto body = std::make_shared<fetch_internal::Body>(std::move(easy), engine_, policy_, verify_,
                                                     std::move(request), std::move(jar));
  body->SetPoolKey(origin);
  if (!body->Configure(resolve_, deadline)) {
    co_return std::unexpected(Error("curl: cannot configure transfer"));
  }
  body->Start();
  Response response;
  response.body_ = body;
  auto headers = co_await body->AwaitHeaders(response);
  if (!headers) co_return std::unexpected(headers.error());
  co_return response;
}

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

std::expected<std::shared_ptr<SafeTransport>, Error> newSafeTransport(
    AddressPolicy policy, std::vector<std::string> resolveForTest,
    std::shared_ptr<const TrustAnchors> extraTrust) {
  // Touch the tables now, so that no fetch pays for their parse.
  (void)blockedPrefixes();
  (void)transitionPrefixes();
  auto engine = platform::curl::Engine::Start({});
  if (!engine) return std::unexpected(engine.error());
  return std::make_shared<SafeTransport>(std::move(*engine), std::move(policy),
                                         std::move(resolveForTest), std::move(extraTrust));
}

const std::shared_ptr<SafeTransport>& defaultTransport() {
  static const std::shared_ptr<SafeTransport> transport = [] {
    auto made = newSafeTransport(AddressPolicy());
    // Without an engine every request fails with the reason; the caller decides what that means.
    return made ? std::move(*made) : std::make_shared<SafeTransport>(std::move(made.error()));
  }();
  return transport;
}

// Response's body operations live here, next to the transfer they drive.

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    Close();
    StatusCode = other.StatusCode;
    Header = std::move(other.Header);
    ContentLength = other.ContentLength;
    URL = std::move(other.URL);
    body_ = std::move(other.body_);
    outcome_ = std::move(other.outcome_);
  }
  return *this;
}

Response::~Response() { Close(); }

void Response::Close() {
  if (body_) {
    body_->Close();
    body_.reset();
  }
}

boost::asio::awaitable<std::expected<std::string, Error>> Response::ReadBody(std::size_t limit) {
  if (!body_) co_return std::unexpected(Error("http: read on closed response body"));
  std::shared_ptr<fetch_internal::Body> body = body_;
  auto out = co_await body->ReadAll(limit);
  Close();
  co_return out;
}

}  // namespace tessaron
