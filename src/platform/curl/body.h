#pragma once

// The transfer behind a Response. Include only from .cc files: it brings in <curl/curl.h>.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "platform/curl/cookie_jar.h"
#include "platform/curl/engine.h"
#include "platform/curl/errors.h"
#include "platform/curl/gzip_decoder.h"
#include "platform/curl/handles.h"
#include "platform/curl/header.h"
#include "platform/curl/request.h"
#include "platform/curl/response.h"
#include "platform/curl/transfer.h"
#include "platform/curl/verify_store.h"
#include "platform/net/ip.h"
#include "platform/text/ascii.h"

namespace platform::curl {

// One request on the wire: the easy handle, the response as it arrives, and the coroutine
// waiting for it. Callbacks run on the engine thread; readers run on their own executors; the
// two meet under mu_.
//
// Every byte of room the body's buffer takes is charged first to the request's own budget, if
// it has one (a bound that refuses at once), and to the transport's budget, if there is one. A
// body that finds no room in the transport's budget pauses and waits for it, at most the
// budget's wait limit, and then fails with the budget's refusal. What the charges hold goes out
// with the bytes to the reader (ReadAll), and is given back when the body ends otherwise.
class Body final : public Transfer, public std::enable_shared_from_this<Body> {
 public:
  Body(EasyHandle easy, std::weak_ptr<Engine> engine, std::shared_ptr<const DialCheck> dialCheck,
       std::shared_ptr<const VerifyStore> verify, Request request, std::shared_ptr<CookieJar> jar,
       std::shared_ptr<budget::ByteBudget> sharedBudget = nullptr, budget::Charge admitted = {})
      : Transfer(std::move(easy)),
        engine_(std::move(engine)),
        dialCheck_(std::move(dialCheck)),
        verify_(std::move(verify)),
        request_(std::move(request)),
        jar_(std::move(jar)),
        shared_(std::move(sharedBudget)),
        own_(request_.BodyBudget),
        admitted_(std::move(admitted)) {}

  // The handle points into members (URL, lists, error buffer): let it go before they do.
  ~Body() override {
    CleanupEasy();
    if (ticket_ != 0 && shared_->Cancel(ticket_)) ticket_ = 0;
    if (shared_) shared_->Give(sharedHeld_);
    if (own_) own_->Give(ownHeld_);
  }

  // Sets every option of the transfer. False when libcurl refuses one.
  bool Configure(const std::vector<std::string>& resolve,
                 std::chrono::steady_clock::time_point deadline) {
    CURL* e = easy();
    errbuf_[0] = '\0';
    for (const auto& f : request_.Header) {
      if (!headers_.Append(f.name + ": " + f.value)) return false;
    }
    // The client offers gzip, and only gzip, unless the caller chose codings itself; then the
    // body reaches the caller as it came.
    offersGzip_ = !HeaderValue(request_.Header, "Accept-Encoding");
    if (offersGzip_ && !headers_.Append("Accept-Encoding: gzip")) return false;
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
    // libcurl decodes no content coding: it would undo every one it knows and fail the
    // transfer on any other, where a coding we did not ask for is passed on untouched.
    set(curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L));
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
    if (request_.Reading()) out.URL = *request_.Reading();
    co_return std::expected<void, Error>();
  }

  // Collects the body up to `limit` bytes; see Response::ReadBody. `held`, when given, receives
  // the budgets' share of the returned bytes.
  boost::asio::awaitable<std::expected<std::string, Error>> ReadAll(std::size_t limit,
                                                                    budget::Charge* held) {
    bool resume = false;
    bool capped = false;
    std::optional<Error> failed;
    {
      std::lock_guard lock(mu_);
      if (closed_) co_return std::unexpected(Error("http: read on closed response body"));
      collecting_ = true;
      limit_ = limit;
      // Compressed bytes taken before the reader came, decoded now that there is room.
      if (!pendingIn_.empty() && !DecodePendingLocked()) {
        failed = writeError_.value_or(Error(kOutOfMemory));
      } else if (capped_ || buf_.size() >= limit_) {
        if (buf_.size() > limit_) buf_.resize(limit_);
        capped_ = capped = true;
      } else if (phase_ != Phase::kDone) {
        // The buffer grows as the body arrives (OnWrite): reserving the cap, or an announced
        // length, up front would let many slow bodies claim address space they never fill. A
        // body waiting for room in its budget stays paused until it gets it.
        resume = paused_ && !waitingRoom_;
        if (resume) paused_ = false;
      }
    }
    if (failed) {
      Close();
      co_return std::unexpected(*failed);
    }
    if (capped) {
      Close();  // nothing more is wanted
    } else if (resume) {
      if (auto engine = engine_.lock()) engine->Unpause(shared_from_this());
    }
    co_await WaitUntil([](const Body& b) { return b.phase_ == Phase::kDone || b.capped_; });
    std::string out;
    budget::Charge charge;
    {
      std::lock_guard lock(mu_);
      if (!capped_ && error_) co_return std::unexpected(*error_);
      if (!capped_ && gzip_ && !gzip_->AtMemberEnd()) {
        co_return std::unexpected(Error("gzip: unexpected end of compressed data"));
      }
      out = std::move(buf_);
      buf_ = std::string();
      charge.Adopt(shared_, std::exchange(sharedHeld_, 0));
      charge.Adopt(own_, std::exchange(ownHeld_, 0));
    }
    Close();
    // Growth by doubling may leave up to half the room unused; a body kept for long (icons
    // are cached) gives it back. shrink_to_fit keeps the buffer when it cannot allocate.
    if (out.capacity() - out.size() > out.size() / 8 + 4096) out.shrink_to_fit();
    charge.ShrinkTo(out.capacity());
    if (held) *held = std::move(charge);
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
    if (waitingRoom_ && result == CURLE_OPERATION_TIMEDOUT) {
      // The wait for room ended the transfer, or its own limit came first while it waited: no
      // room either way.
      error_ = shared_->Refusal();
    } else if (result != CURLE_OK && !(capped_ && result == CURLE_WRITE_ERROR)) {
      error_ = ErrorFor(result);
    }
    // A grant that comes after this is kept until the body goes.
    if (ticket_ != 0 && shared_->Cancel(ticket_)) ticket_ = 0;
    // libcurl is done with the transfer.
    admitted_.Release();
    if (error_ && !capped_) {
      // Nobody will read these bytes: free them and their room now, not when the last owner of
      // the body lets it go.
      std::string().swap(buf_);
      if (shared_) shared_->Give(std::exchange(sharedHeld_, 0));
      if (own_) own_->Give(std::exchange(ownHeld_, 0));
    }
    WakeLocked(lock);
  }

 private:
  enum class Phase { kRunning, kDone };

  // Held body bytes before a reader asks for them; the transfer pauses beyond this, so a response
  // that nobody reads holds little memory.
  static constexpr std::size_t kPrefetch = 64 * 1024;

  // How long after its own time limit the engine ends a transfer that libcurl has not ended.
  static constexpr std::chrono::milliseconds kDeadlineGrace{20};

  // The error of a fetch whose body (or header fields) could not be stored.
  static constexpr const char* kOutOfMemory = "http: out of memory for the response";

  static std::string_view trimOWS(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  // The dialled address as "ip:port", or "[ip%zone]:port" for IPv6.
  static std::string formatSockaddr(const curl_sockaddr& a) {
    if (a.family == AF_INET && a.addrlen >= sizeof(sockaddr_in)) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&a.addr);
      std::array<std::uint8_t, 4> b;
      std::memcpy(b.data(), &in->sin_addr, 4);
      return net::Addr::From4(b).String() + ":" + std::to_string(ntohs(in->sin_port));
    }
    if (a.family == AF_INET6 && a.addrlen >= sizeof(sockaddr_in6)) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.addr);
      std::array<std::uint8_t, 16> b;
      std::memcpy(b.data(), &in6->sin6_addr, 16);
      std::string host = net::Addr::From16(b).String();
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
                   kTimedOut);
    }
    if (result == CURLE_OPERATION_TIMEDOUT && errbuf_[0] == '\0') {
      return Error("request timed out after " + std::to_string(ms) + " ms",  // by the engine
                   kTimedOut);
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && writeError_) return *writeError_;
    if (result == CURLE_ABORTED_BY_CALLBACK && closed_) {
      return Error("http: read on closed response body");
    }
    if (hookError_ && result == CURLE_COULDNT_CONNECT) return *hookError_;
    std::string text =
        errbuf_[0] != '\0' ? std::string(errbuf_.data()) : curl_easy_strerror(result);
    // libcurl words its own time limit (the exchange's deadline) itself.
    if (result == CURLE_OPERATION_TIMEDOUT) return Error(std::move(text), kTimedOut);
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
    auto allowed = *b->dialCheck_ ? (*b->dialCheck_)(address) : std::expected<void, Error>();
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
      const bool ok = b->FinishHeadersLocked(static_cast<int>(code));
      b->WakeLocked(lock);
      return ok ? len : 0;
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

  // Takes the final response's header fields. False, with writeError_ set, when the body's
  // decoder cannot be made.
  bool FinishHeadersLocked(int code) {
    headersDone_ = true;
    status_ = code;
    bool chunked = false;
    int codings = 0;
    bool gzip = false;
    std::optional<std::int64_t> length;
    bool lengthValid = true;
    for (const auto& f : fields_) {
      if (platform::text::EqualFoldAscii(f.name, "Content-Encoding")) {
        ++codings;
        gzip = platform::text::EqualFoldAscii(f.value, "gzip");
      }
      if (platform::text::EqualFoldAscii(f.name, "Transfer-Encoding") &&
          f.value.find("chunked") != std::string::npos) {
        chunked = true;
      }
      if (platform::text::EqualFoldAscii(f.name, "Content-Length")) {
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
    } else if (offersGzip_ && codings == 1 && gzip) {
      // The coding that was offered is undone; any other (several codings, one not asked for,
      // a misconfigured server's charset name) reaches the caller as it came, with its length.
      auto decoder = GzipDecoder::Make();
      if (!decoder) {
        if (!writeError_) writeError_ = decoder.error();
        return false;
      }
      gzip_.emplace(std::move(*decoder));
      // The body is delivered decompressed; the announced length and coding no longer apply.
      std::erase_if(fields_, [](const HeaderField& f) {
        return platform::text::EqualFoldAscii(f.name, "Content-Encoding") ||
               platform::text::EqualFoldAscii(f.name, "Content-Length");
      });
      contentLength_ = -1;
    } else if (!chunked && length && lengthValid) {
      contentLength_ = *length;
      // A body that fits the prefetch room is held whole: size the buffer once, if its
      // budgets have the room now (else it grows, and is charged, as it arrives).
      if (contentLength_ <= static_cast<std::int64_t>(kPrefetch) &&
          TakeNowLocked(static_cast<std::size_t>(contentLength_))) {
        buf_.reserve(static_cast<std::size_t>(contentLength_));
      }
    }
    return true;
  }

  static std::size_t OnWrite(char* data, std::size_t size, std::size_t n, void* self) noexcept {
    auto* b = static_cast<Body*>(self);
    std::size_t len = size * n;
    std::unique_lock lock(b->mu_);
    if (b->closed_) return 0;
    if (b->gzip_) return b->WriteDecodedLocked(lock, std::string_view(data, len));
    if (!b->collecting_) {
      // No reader yet: hold a little, then wait for one without reading further.
      if (b->buf_.size() >= kPrefetch) {
        b->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      if (Grown g = b->GrowLocked(len); g != Grown::kYes) return b->NotGrown(g);
      b->buf_.append(data, len);
      return len;
    }
    std::size_t room = b->limit_ - b->buf_.size();
    if (len < room) {
      if (Grown g = b->GrowLocked(len); g != Grown::kYes) return b->NotGrown(g);
      b->buf_.append(data, len);
      return len;
    }
    // The cap is reached: keep exactly `limit` bytes and stop the transfer, so memory stays
    // bounded whatever the server (or the decompressor) would still deliver.
    if (Grown g = b->GrowLocked(room); g != Grown::kYes) return b->NotGrown(g);
    b->buf_.append(data, room);
    b->capped_ = true;
    b->WakeLocked(lock);
    return 0;  // short count: libcurl ends the transfer
  }

  enum class Grown { kYes, kFailed, kWaiting };

  // What OnWrite answers libcurl when the buffer could not grow: pause while waiting for room
  // (the same bytes come again once it is granted), else fail the transfer.
  std::size_t NotGrown(Grown g) {
    if (g == Grown::kWaiting) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    return 0;
  }

  // Takes room for a buffer of `target` bytes from both budgets if they have it now; nothing
  // is taken otherwise.
  bool TakeNowLocked(std::size_t target) noexcept {
    const std::size_t ownNeed = own_ && target > ownHeld_ ? target - ownHeld_ : 0;
    const std::size_t sharedNeed = shared_ && target > sharedHeld_ ? target - sharedHeld_ : 0;
    if (ownNeed > 0 && !own_->TryTake(ownNeed)) return false;
    if (sharedNeed > 0 && !shared_->TryTake(sharedNeed)) {
      if (ownNeed > 0) own_->Give(ownNeed);
      return false;
    }
    ownHeld_ += ownNeed;
    sharedHeld_ += sharedNeed;
    return true;
  }

  // Charges a buffer of `target` bytes: the request's own budget refuses at once (the transfer
  // fails with its refusal); the transport's budget may make the body wait for room.
  Grown ChargeLocked(std::size_t target) noexcept {
    if (own_ && target > ownHeld_) {
      if (!own_->TryTake(target - ownHeld_)) {
        if (!writeError_) writeError_ = own_->Refusal();
        // The transfer ends with this: its room goes back now, before the other bodies of the
        // same holder ask for theirs.
        std::string().swap(buf_);
        own_->Give(std::exchange(ownHeld_, 0));
        if (shared_) shared_->Give(std::exchange(sharedHeld_, 0));
        return Grown::kFailed;
      }
      ownHeld_ = target;
    }
    if (!shared_ || target <= sharedHeld_) return Grown::kYes;
    if (waitingRoom_) return Grown::kWaiting;
    const std::size_t need = target - sharedHeld_;
    try {
      std::weak_ptr<Body> self = weak_from_this();
      // Runs on whichever thread gave the room back, perhaps under another body's lock: it
      // only hands the grant to the engine thread.
      auto granted = [self, engine = engine_, budget = shared_, need] {
        auto e = engine.lock();
        if (!e) {
          budget->Give(need);
          return;
        }
        e->Post([self, budget, need] {
          if (auto b = self.lock()) {
            b->OnRoom(need);
          } else {
            budget->Give(need);
          }
        });
      };
      // A discovery that holds little goes before one that holds much.
      const std::size_t priority = own_ ? own_->Held() : sharedHeld_;
      const budget::ByteBudget::Ticket ticket =
          shared_->TakeOrWait(need, priority, std::move(granted));
      if (ticket == 0) {
        sharedHeld_ = target;
        return Grown::kYes;
      }
      ticket_ = ticket;
    } catch (const std::bad_alloc&) {
      if (!writeError_) writeError_.emplace(kOutOfMemory);
      return Grown::kFailed;
    }
    waitingRoom_ = true;
    // The wait is bounded: the engine ends the transfer at the wait limit unless room comes
    // first, or its own deadline does.
    if (auto engine = engine_.lock()) {
      const auto until = std::chrono::steady_clock::now() + shared_->WaitLimit();
      engine->Reschedule(shared_from_this(), std::min(until, *deadline()));
    }
    return Grown::kWaiting;
  }

  // The room a waiting body asked for was granted: count it, give the transfer its own deadline
  // back and let libcurl deliver the bytes again. On the engine thread.
  void OnRoom(std::size_t granted) {
    bool resume = false;
    bool failed = false;
    {
      std::lock_guard lock(mu_);
      sharedHeld_ += granted;
      ticket_ = 0;
      waitingRoom_ = false;
      resume = phase_ != Phase::kDone && !closed_;
      // A gzip body goes on with the input it held back; bad data ends the transfer.
      if (resume && gzip_ && !pendingIn_.empty() && !DecodePendingLocked()) {
        failed = true;
        resume = false;
      }
      if (resume) paused_ = false;
    }
    if (failed) {
      if (auto engine = engine_.lock()) engine->Cancel(shared_from_this());
      return;
    }
    if (!resume) return;
    if (auto engine = engine_.lock()) {
      engine->Reschedule(shared_from_this(), *deadline());
      engine->Unpause(shared_from_this());
    }
  }

  // OnWrite for a gzip body: the cap and the prefetch room count decoded bytes.
  std::size_t WriteDecodedLocked(std::unique_lock<std::mutex>& lock, std::string_view in) noexcept {
    if (!pendingIn_.empty() || (!collecting_ && buf_.size() >= kPrefetch)) {
      // Before a reader comes: what is held already fills the prefetch room.
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    auto used = DecodeLocked(in);
    if (!used) return 0;
    if (capped_) {
      WakeLocked(lock);
      return 0;  // short count: libcurl ends the transfer
    }
    if (*used < in.size()) {
      // Only before a reader comes: libcurl cannot take back part of a piece, so the rest waits
      // here, at most one piece, for the reader's room.
      try {
        pendingIn_.assign(in.substr(*used));
      } catch (const std::bad_alloc&) {
        if (!writeError_) writeError_.emplace(kOutOfMemory);
        return 0;
      }
    }
    return in.size();
  }

  // Decodes gzip input `in` into the held body as far as there is room: up to the reader's cap
  // while a reader collects (reaching it sets capped_), up to the prefetch room before. Returns
  // how much of `in` was used, or nullopt with writeError_ set.
  std::optional<std::size_t> DecodeLocked(std::string_view in) noexcept {
    std::array<char, 16 * 1024> block;
    std::size_t used = 0;
    while (used < in.size()) {
      const std::size_t ceiling = collecting_ ? limit_ : kPrefetch;
      if (buf_.size() >= ceiling) break;
      const std::size_t room = std::min(ceiling - buf_.size(), block.size());
      // Room for the most this step can produce is charged and made first: decoded bytes
      // cannot be handed back to the decoder. Waiting for room stops the decoding here.
      if (Grown g = GrowLocked(room); g == Grown::kFailed) {
        return std::nullopt;
      } else if (g == Grown::kWaiting) {
        break;
      }
      auto step = gzip_->Decode(in.substr(used), std::span<char>(block.data(), room));
      if (!step || (step->used == 0 && step->produced == 0)) {
        if (!writeError_) {
          writeError_ = step ? Error("gzip: invalid compressed data") : step.error();
        }
        return std::nullopt;
      }
      used += step->used;
      buf_.append(block.data(), step->produced);
    }
    if (collecting_ && buf_.size() >= limit_) capped_ = true;
    return used;
  }

  // Decodes the input held for the reader, now that it collects. False with writeError_ set on
  // bad data.
  bool DecodePendingLocked() noexcept {
    auto used = DecodeLocked(pendingIn_);
    if (!used) return false;
    pendingIn_.erase(0, *used);
    return true;
  }

  // Makes room for `extra` more bytes. The buffer follows the body as it arrives: it doubles,
  // but never past the announced length (when the body is not decoded) or the reader's cap,
  // so an honest length ends in an exact fit. Room is charged to the budgets before it is
  // allocated. kFailed, with the transfer's error recorded, when a budget refuses or the
  // allocation fails: that fails this fetch and nothing else; kWaiting while the body waits
  // for room.
  Grown GrowLocked(std::size_t extra) noexcept {
    const std::size_t need = buf_.size() + extra;
    if (need <= buf_.capacity()) return Grown::kYes;
    std::size_t ceiling = collecting_ ? limit_ : std::max(need, kPrefetch);
    if (contentLength_ >= 0) {
      ceiling = std::min(ceiling, static_cast<std::size_t>(contentLength_));
    }
    std::size_t target = std::max(need, std::min(2 * buf_.capacity(), ceiling));
    // Under pressure a doubled step may never fit: ask for a smaller one instead.
    if (target > need && (own_ || shared_) && !TakeNowLocked(target)) {
      target = std::max(need, std::min(buf_.capacity() + buf_.capacity() / 8, ceiling));
    }
    if (Grown charged = ChargeLocked(target); charged != Grown::kYes) return charged;
    try {
      // A fresh string gets exactly `target`; reserve on the old one would round a step
      // towards the ceiling up to twice its capacity.
      std::string next;
      next.reserve(target);
      next.append(buf_);
      buf_.swap(next);
      return Grown::kYes;
    } catch (const std::bad_alloc&) {
      if (!writeError_) writeError_.emplace(kOutOfMemory);
      return Grown::kFailed;
    }
  }

  std::weak_ptr<Engine> engine_;
  std::shared_ptr<const DialCheck> dialCheck_;
  std::shared_ptr<const VerifyStore> verify_;
  Request request_;
  std::shared_ptr<CookieJar> jar_;
  const std::shared_ptr<budget::ByteBudget> shared_;  // the transport's; may be null
  const std::shared_ptr<budget::ByteBudget> own_;     // the request's; may be null
  // What the transfer itself costs, held against the transport's budget while the body lives.
  budget::Charge admitted_;
  SList headers_;
  SList resolve_;
  std::array<char, CURL_ERROR_SIZE> errbuf_{};

  std::mutex mu_;
  Phase phase_ = Phase::kRunning;
  bool headersDone_ = false;
  bool collecting_ = false;
  bool paused_ = false;
  bool capped_ = false;
  bool closed_ = false;
  bool connected_ = false;
  bool offersGzip_ = false;
  std::chrono::steady_clock::time_point started_;
  std::size_t limit_ = 0;
  int status_ = 0;
  std::int64_t contentLength_ = -1;
  std::vector<HeaderField> fields_;
  std::string buf_;
  // Set when the body is gzip that the client undoes; pendingIn_ holds compressed input taken
  // before a reader came and not yet decoded.
  std::optional<GzipDecoder> gzip_;
  std::string pendingIn_;
  std::optional<Error> error_;
  std::optional<Error> hookError_;
  std::optional<Error> writeError_;
  // Room the buffer holds in each budget; it follows the buffer's capacity.
  std::size_t sharedHeld_ = 0;
  std::size_t ownHeld_ = 0;
  // Set while the body waits for room in the transport's budget, with the ticket of its wait
  // (0 once granted or withdrawn).
  bool waitingRoom_ = false;
  budget::ByteBudget::Ticket ticket_ = 0;
  std::move_only_function<void()> waiter_;
  // Held by a waker until it is done with the waiter's executor; see WaitUntil.
  std::mutex wakeGate_;
};

}  // namespace platform::curl
