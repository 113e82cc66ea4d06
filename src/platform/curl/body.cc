#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "platform/curl/body_internal.h"
#include "platform/curl/errors.h"

namespace platform::curl {

Body::Body(EasyHandle easy, std::weak_ptr<Engine> engine,
           std::shared_ptr<const DialCheck> dialCheck, std::shared_ptr<const VerifyStore> verify,
           Request request, std::shared_ptr<CookieJar> jar,
           std::shared_ptr<budget::ByteBudget> sharedBudget, budget::Charge admitted)
    : Transfer(std::move(easy)),
      engine_(std::move(engine)),
      dialCheck_(std::move(dialCheck)),
      verify_(std::move(verify)),
      request_(std::move(request)),
      jar_(std::move(jar)),
      shared_(std::move(sharedBudget)),
      own_(request_.BodyBudget),
      admitted_(std::move(admitted)) {}

Body::~Body() {
  CleanupEasy();
  if (ticket_ != 0 && shared_->Cancel(ticket_)) ticket_ = 0;
  if (shared_) shared_->Give(sharedHeld_);
  if (own_) own_->Give(ownHeld_);
}

bool Body::Configure(const std::vector<std::string>& resolve,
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

void Body::Start() {
  if (auto engine = engine_.lock()) {
    engine->Add(shared_from_this());
  } else {
    std::lock_guard lock(mu_);
    phase_ = Phase::kDone;
    error_ = Error("transport closed");
  }
}

void Body::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    if (phase_ == Phase::kDone) return;
  }
  if (auto engine = engine_.lock()) engine->Cancel(shared_from_this());
}

void Body::Done(CURLcode result) {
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

Error Body::ErrorFor(CURLcode result) const {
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
  std::string text = errbuf_[0] != '\0' ? std::string(errbuf_.data()) : curl_easy_strerror(result);
  // libcurl words its own time limit (the exchange's deadline) itself.
  if (result == CURLE_OPERATION_TIMEDOUT) return Error(std::move(text), kTimedOut);
  return Error(std::move(text));
}

}  // namespace platform::curl
