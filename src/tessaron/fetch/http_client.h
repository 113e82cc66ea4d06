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

#include "platform/error/error.h"
#include "tessaron/fetch/fetch_observer.h"
#include "tessaron/fetch/guard.h"

namespace platform::curl {
class Url;
}
namespace platform::url {
class Url;
}

namespace tessaron {

class Logger;
class CookieJar;
class SafeTransport;
class HTTPClient;
class Response;
namespace fetch_internal {
class Body;
}

// The user agent of NewDefaultHTTPClient and the default of the service's user-agent setting.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0 like Mac OS X) AppleWebKit/602.1.38 (KHTML, like "
    "Gecko) Version/10.0 Mobile/14A5297c Safari/602.1";

// The client's overall limit for one exchange: every hop and the body.
inline constexpr std::chrono::milliseconds kClientTimeout{5000};

struct HeaderField {
  std::string name;
  std::string value;
};

// The first value of header `name` (compared case-insensitively), or nullopt.
std::optional<std::string_view> HeaderValue(const std::vector<HeaderField>& header,
                                            std::string_view name);

// One outgoing request. The parsed URL is shared and never changed: the host that the guard
// checks is the host that the transfer connects to.
class Request {
 public:
  // A request for the transfer URL `url`, read by the service from its own text form.
  Request(std::string method, std::shared_ptr<const platform::curl::Url> url);
  // A request whose URL the service read as `reading`; `url` is its transfer form, the host
  // converted to ASCII.
  Request(std::string method, std::shared_ptr<const platform::curl::Url> url,
          std::shared_ptr<const platform::url::Url> reading);
  // A request for a URL written without a scheme ("//host/path"): `url` holds its parts under a
  // stand-in scheme and `text` is the URL as written. Its Scheme() is empty, so no transport
  // sends it.
  static Request Schemeless(std::string method, std::shared_ptr<const platform::curl::Url> url,
                            std::string text,
                            std::shared_ptr<const platform::url::Url> reading = nullptr);

  const std::string& Method() const { return method_; }
  // The scheme the request would be sent with ("http", "https"; anything else is refused).
  const std::string& Scheme() const { return scheme_; }
  const platform::curl::Url& URL() const { return *url_; }
  const std::shared_ptr<const platform::curl::Url>& SharedURL() const { return url_; }
  // The URL as the service reads it (host as asked, not converted); null only for a transfer
  // text that the service cannot read. Redirect targets are resolved against it.
  const std::shared_ptr<const platform::url::Url>& Reading() const { return reading_; }
  // The URL's text form, password included.
  const std::string& URLString() const { return urlText_; }
  // The URL's text form with a password replaced by "***", for logs and error texts.
  const std::string& Redacted() const { return redacted_; }

  // Sets header `name` to `value`, replacing every earlier value of that name.
  void SetHeader(std::string_view name, std::string value);

  // Header fields sent with the request, besides the client's own (cookies, Accept-Encoding).
  std::vector<HeaderField> Header;

 private:
  Request() = default;

  std::string method_;
  std::shared_ptr<const platform::curl::Url> url_;
  std::shared_ptr<const platform::url::Url> reading_;
  std::string scheme_;
  std::string urlText_;
  std::string redacted_;
};

// A response whose headers have arrived; the body may still be arriving. The transfer keeps
// receiving into a small bounded buffer and then waits for the reader, so an unread response
// holds little memory. Destroying or closing the response aborts a transfer still running.
// Not safe for concurrent use; move-only.
class Response {
 public:
  Response() = default;
  Response(Response&&) noexcept = default;
  Response& operator=(Response&& other) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  int StatusCode = 0;
  // Header fields in arrival order. When the body was decompressed transparently,
  // "Content-Encoding" and "Content-Length" are removed.
  std::vector<HeaderField> Header;
  // The body length announced by the server, or -1 when unknown (chunked or decompressed).
  std::int64_t ContentLength = -1;
  // Text form of the URL of the final request of the exchange, after any redirects, as the
  // service reads it: a host name as it was asked for, not in its converted ASCII form.
  std::string URL;

  // Reads the rest of the body, stopping once `limit` bytes are held; the body is closed
  // afterwards in every case. Returns the bytes read (at most `limit`), or the transfer's error
  // (time limit, connection failure). The client's time limit still applies. The response must
  // stay alive until the returned coroutine has finished.
  boost::asio::awaitable<std::expected<std::string, platform::Error>> ReadBody(std::size_t limit);

  // Closes the body, aborting the transfer if it is still running. Idempotent.
  void Close();

 private:
  friend class SafeTransport;
  friend boost::asio::awaitable<std::expected<Response, platform::Error>> Get(
      std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger, std::string url);
  friend boost::asio::awaitable<std::expected<std::string, platform::Error>> GetBodyBytes(
      Response response, std::int64_t maxResponseBodySize);

  std::shared_ptr<fetch_internal::Body> body_;
  // How the fetch ended, once the body was read or the response dropped; set by Get.
  fetch_internal::PendingOutcome outcome_;
};

// httpTransport: stamps "Accept" and "User-Agent" on every request, the first and each redirect
// hop, and hands it to the guarded transport. Immutable; safe for concurrent use.
class httpTransport {
 public:
  httpTransport(std::shared_ptr<SafeTransport> transport, std::string userAgent);

  // Sets "Accept" to "*/*" and "User-Agent" to userAgent on `request` itself, replacing earlier
  // values, then sends it. The returned coroutine owns a copy of the stamped request.
  boost::asio::awaitable<std::expected<Response, platform::Error>> RoundTrip(
      Request& request, std::shared_ptr<CookieJar> jar,
      std::chrono::steady_clock::time_point deadline) const;

  const std::shared_ptr<SafeTransport> transport;
  const std::string userAgent;
};

// NewDefaultHTTPTransport: an httpTransport over defaultTransport with `userAgent`.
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
// owns the response and reads it with GetBodyBytes.
boost::asio::awaitable<std::expected<Response, platform::Error>> Get(
    std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger, std::string url);

// GetBodyBytes: the body of `response` if it is shorter than maxResponseBodySize bytes;
// "body too large" when it reaches that length (reading stops there); else the read's error.
// The body is closed in every case.
boost::asio::awaitable<std::expected<std::string, platform::Error>> GetBodyBytes(
    Response response, std::int64_t maxResponseBodySize);

}  // namespace tessaron
