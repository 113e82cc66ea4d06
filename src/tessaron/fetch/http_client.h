#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/curl/cookie_jar.h"
#include "platform/curl/header.h"
#include "platform/curl/request.h"
#include "platform/curl/response.h"
#include "platform/error/error.h"
#include "tessaron/fetch/fetch_observer.h"
#include "tessaron/fetch/guard.h"

namespace tessaron {

// The core speaks libcurl's HTTP types.
using platform::curl::CookieJar;
using platform::curl::HeaderField;
using platform::curl::HeaderValue;
using platform::curl::Request;
using platform::curl::Response;

class Logger;
class GuardedTransport;
class HTTPClient;

// The user agent of NewDefaultHTTPClient and the default of the service's user-agent setting.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0 like Mac OS X) AppleWebKit/602.1.38 (KHTML, like "
    "Gecko) Version/10.0 Mobile/14A5297c Safari/602.1";

// The client's overall limit for one exchange: every hop and the body.
inline constexpr std::chrono::milliseconds kClientTimeout{5000};

// httpTransport: stamps "Accept" and "User-Agent" on every request, the first and each redirect
// hop, and hands it to the guarded transport, which sends it. Immutable; safe for concurrent
// use.
class httpTransport {
 public:
  httpTransport(std::shared_ptr<GuardedTransport> transport, std::string userAgent);

  // Sets "Accept" to "*/*" and "User-Agent" to userAgent on `request` itself, replacing earlier
  // values, then sends it. The returned coroutine owns a copy of the stamped request.
  boost::asio::awaitable<std::expected<Response, platform::Error>> RoundTrip(
      Request& request, std::shared_ptr<CookieJar> jar,
      std::chrono::steady_clock::time_point deadline) const;

  const std::shared_ptr<GuardedTransport> transport;
  const std::string userAgent;
};

// mustInitCookieJar: a new, empty jar. Aborts the process if libcurl cannot make one, which
// only happens when memory is exhausted.
std::shared_ptr<CookieJar> mustInitCookieJar();

// NewDefaultHTTPTransport: an httpTransport over guardedTransport() with `userAgent`.
std::shared_ptr<const httpTransport> NewDefaultHTTPTransport(std::string userAgent);

// The outgoing HTTP client: an overall time limit per exchange, its own in-memory cookie jar
// (public-suffix aware, shared by all its fetches and redirect hops), the redirect check and a
// transport. Safe for concurrent use, except SetTransport, which belongs to start-up.
class HTTPClient {
 public:
  HTTPClient(std::shared_ptr<const httpTransport> transport, std::chrono::milliseconds timeout,
             HostResolver resolver);

  // Replaces the transport; the time limit, the cookie jar and the redirect check stay.
  void SetTransport(std::shared_ptr<const httpTransport> transport);
  const std::shared_ptr<const httpTransport>& Transport() const { return transport_; }
  std::chrono::milliseconds Timeout() const { return timeout_; }
  const HostResolver& Resolver() const { return resolver_; }

  // Tells `observer` how each fetch through Get ends (see FetchOutcome): a failed Get at once,
  // an answered one when GetBodyBytes has read its body or the response is dropped. For
  // start-up, before the first fetch.
  void SetFetchObserver(FetchObserver observer);
  const std::shared_ptr<const FetchObserver>& Observer() const { return observer_; }

  // Sends `request` and follows redirects under the redirect check (at most 9; each target host
  // must pass checkPublicHost), all within the time limit. Returns once the final response's
  // headers have arrived. Errors of the exchange are wrapped as `Get "<url>": <cause>`, with the
  // URL of the request that failed. The client must outlive the returned coroutine.
  boost::asio::awaitable<std::expected<Response, platform::Error>> Do(Request request);

 private:
  std::shared_ptr<const httpTransport> transport_;
  std::chrono::milliseconds timeout_;
  HostResolver resolver_;
  std::shared_ptr<CookieJar> jar_;
  std::shared_ptr<const FetchObserver> observer_;
};

// NewDefaultHTTPClient: time limit kClientTimeout, a new cookie jar, the system resolver for
// host checks and NewDefaultHTTPTransport(kDefaultUserAgent).
std::shared_ptr<HTTPClient> NewDefaultHTTPClient();

// A client over `transport` with the given limit and host resolver; for tests and tools that
// need another address policy, a fake resolver or a shorter limit.
std::shared_ptr<HTTPClient> NewHTTPClient(std::shared_ptr<const httpTransport> transport,
                                          std::chrono::milliseconds timeout, HostResolver resolver);

// Get: converts the host of `url` to ASCII (plain Punycode), checks it with checkPublicHost
// before anything is sent (a refusal is returned bare and not logged), sends a GET through
// `client`, and logs the outcome once the headers arrived (or the exchange failed). The caller
// owns the response and reads it with GetBodyBytes. The body of every hop counts against
// `bodyBudget` when one is given (Request::BodyBudget).
boost::asio::awaitable<std::expected<Response, platform::Error>> Get(
    std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger, platform::url::Url url,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr);
// Get of a URL text: the parser's error when it does not parse (nothing is sent or logged),
// else Get of what it reads.
boost::asio::awaitable<std::expected<Response, platform::Error>> Get(
    std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger, std::string url,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr);

// GetBodyBytes: the body of `response` if it is shorter than maxResponseBodySize bytes;
// "body too large" when it reaches that length (reading stops there); else the read's error.
// The body is closed in every case. `held`, when given, receives what the returned bytes hold
// of the byte budgets (see Response::ReadBody).
boost::asio::awaitable<std::expected<std::string, platform::Error>> GetBodyBytes(
    Response response, std::int64_t maxResponseBodySize, platform::budget::Charge* held = nullptr);

}  // namespace tessaron
