#include "tessaron/fetch/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/curl/url.h"
#include "platform/net/idna.h"
#include "platform/strconv/strconv.h"
#include "platform/url/url.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/fetch/outcome.h"
#include "tessaron/fetch/transport.h"

namespace tessaron {

using platform::Error;
using platform::curl::Url;

namespace {

// Double-quoted with every unprintable character escaped, as the client's error texts show
// URLs: a hostile Location cannot break the record that carries the error.
std::string quote(std::string_view s) { return platform::strconv::Quote(s); }

// The client's wrapping of an exchange error: `Get "<url>": <cause>`.
Error wrap(std::string_view url, Error cause) {
  return Error::Wrap("Get " + quote(url), std::move(cause));
}

// Bytes of a redirect response's body read to keep its connection reusable.
constexpr std::int64_t kRedirectSlurp = 2048;

bool isRedirect(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The request for `reading`, with its host converted to ASCII for the transfer; nullopt for a
// URL without a host, which the host check refuses. libcurl is given the converted host as a
// value, never as text to read again, so the host checked is the host dialled.
std::expected<std::optional<Request>, Error> requestFor(platform::url::Url reading) {
  if (reading.Host().empty()) return std::nullopt;
  // Every host goes through the conversion: ASCII labels starting with "xn--" must decode too.
  auto ascii = platform::net::ToASCII(reading.Host());
  if (!ascii) return std::unexpected(ascii.error());
  platform::url::Url converted = reading;
  const std::string port = reading.Port() ? ":" + std::string(*reading.Port()) : "";
  if (auto set = converted.SetHostAndPort(*ascii + port); !set) {
    return std::unexpected(set.error());
  }
  auto transfer = Url::FromReading(converted);
  if (!transfer) return std::unexpected(transfer.error());
  auto url = std::make_shared<const Url>(std::move(*transfer));
  auto read = std::make_shared<const platform::url::Url>(std::move(reading));
  // A URL written without a scheme is held under a stand-in one; no transport sends it.
  if (!read->HasScheme()) {
    return Request::Schemeless("GET", std::move(url), std::string(converted.String()),
                               std::move(read));
  }
  return Request("GET", std::move(url), std::move(read));
}

}  // namespace

httpTransport::httpTransport(std::shared_ptr<GuardedTransport> t, std::string ua)
    : transport(std::move(t)), userAgent(std::move(ua)) {}

boost::asio::awaitable<std::expected<Response, Error>> httpTransport::RoundTrip(
    Request& request, std::shared_ptr<CookieJar> jar,
    std::chrono::steady_clock::time_point deadline) const {
  request.SetHeader("Accept", "*/*");
  request.SetHeader("User-Agent", userAgent);
  return transport->RoundTrip(request, std::move(jar), deadline);
}

std::shared_ptr<CookieJar> mustInitCookieJar() {
  auto jar = platform::curl::NewCookieJar();
  if (!jar) {
    std::fprintf(stderr, "tessaron: cannot create cookie jar\n");
    std::abort();
  }
  return jar;
}

std::shared_ptr<const httpTransport> NewDefaultHTTPTransport(std::string userAgent) {
  return std::make_shared<const httpTransport>(guardedTransport(), std::move(userAgent));
}

HTTPClient::HTTPClient(std::shared_ptr<const httpTransport> transport,
                       std::chrono::milliseconds timeout, HostResolver resolver)
    : transport_(std::move(transport)),
      timeout_(timeout),
      resolver_(std::move(resolver)),
      jar_(mustInitCookieJar()) {}

void HTTPClient::SetTransport(std::shared_ptr<const httpTransport> transport) {
  transport_ = std::move(transport);
}

void HTTPClient::SetFetchObserver(FetchObserver observer) {
  observer_ = observer ? std::make_shared<const FetchObserver>(std::move(observer)) : nullptr;
}

boost::asio::awaitable<std::expected<Response, Error>> HTTPClient::Do(Request request) {
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  const std::shared_ptr<const httpTransport> transport = transport_;
  const Request first = request;
  int sent = 0;
  for (;;) {
    // Awaitables are made outside the co_await expression: g++ 12 may destroy temporaries of
    // such an expression (the by-value arguments here) twice.
    auto hop = transport->RoundTrip(request, jar_, deadline);
    auto response = co_await std::move(hop);
    ++sent;
    if (!response) co_return std::unexpected(wrap(request.Redacted(), response.error()));
    if (!isRedirect(response->StatusCode)) co_return response;
    auto location = HeaderValue(response->Header, "Location");
    // A redirect status without a target, or with an empty one, is an ordinary answer.
    if (!location || location->empty()) co_return response;
    std::string loc(*location);
    // The target is resolved by RFC 3986 against the URL as the service read it, dot segments
    // removed, and then converted and checked exactly as a requested URL is.
    std::expected<platform::url::Url, Error> target =
        std::unexpected(Error("no URL to resolve against"));
    if (auto ref = platform::url::Url::Parse(loc); !ref) {
      target = std::unexpected(ref.error());
    } else if (request.Reading()) {
      target = request.Reading()->Resolve(*ref);
    }
    if (!target) {
      response->Close();
      co_return std::unexpected(
          wrap(request.Redacted(), Error("failed to parse Location header " + quote(loc) + ": " +
                                         target.error().message())));
    }
    auto made = requestFor(std::move(*target));
    // The redirect check: the hop count first, then the target's host.
    std::expected<void, Error> allowed;
    if (sent >= 10) {
      allowed = std::unexpected(Error("stopped after 10 redirects", kFetchTooManyRedirects));
    } else if (!made) {
      allowed = std::unexpected(made.error());
    } else if (!*made) {
      allowed = std::unexpected(Error("private ip address disallowed", kFetchRefusedByGuard));
    } else {
      auto check = checkPublicHost(std::string((*made)->URL().Hostname()),
                                   transport->transport->Policy(), resolver_);
      allowed = co_await std::move(check);
    }
    // A short redirect body is read to its end, so its connection goes back to the pool
    // instead of being cut.
    if (response->ContentLength <= kRedirectSlurp) {
      (void)co_await response->ReadBody(kRedirectSlurp);
    }
    response->Close();
    if (!allowed) co_return std::unexpected(wrap(loc, allowed.error()));
    Request next = std::move(**made);
    // Every hop carries the first request's headers (httpTransport stamps its own on each), and
    // the previous URL as referrer unless that would leak an https address to http.
    next.Header = first.Header;
    next.BodyBudget = first.BodyBudget;
    if (!(request.Scheme() == "https" && next.Scheme() == "http")) {
      Url referrer = request.URL().Clone();
      std::string ref = referrer.String();
      if (auto user = referrer.User()) {
        std::string auth = *user;
        if (auto password = referrer.Password()) auth += ":" + *password;
        auth += "@";
        if (auto at = ref.find(auth); at != std::string::npos) ref.erase(at, auth.size());
      }
      if (!HeaderValue(first.Header, "Referer")) next.SetHeader("Referer", ref);
    }
    request = std::move(next);
  }
}

std::shared_ptr<HTTPClient> NewHTTPClient(std::shared_ptr<const httpTransport> transport,
                                          std::chrono::milliseconds timeout,
                                          HostResolver resolver) {
  return std::make_shared<HTTPClient>(std::move(transport), timeout, std::move(resolver));
}

std::shared_ptr<HTTPClient> NewDefaultHTTPClient() {
  return NewHTTPClient(NewDefaultHTTPTransport(std::string(kDefaultUserAgent)), kClientTimeout,
                       SystemResolver());
}

boost::asio::awaitable<std::expected<Response, Error>> Get(
    std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger, std::string url,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget) {
  auto reading = platform::url::Url::Parse(url);
  if (!reading) co_return std::unexpected(reading.error());
  auto get = Get(std::move(client), std::move(logger), *std::move(reading), std::move(bodyBudget));
  co_return co_await std::move(get);
}

boost::asio::awaitable<std::expected<Response, Error>> Get(
    std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger, platform::url::Url url,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget) {
  const std::shared_ptr<const FetchObserver> observer = client->Observer();
  // A fetch that ends before it has a response is told at once.
  auto failed = [&observer](Error error) {
    if (observer) (*observer)(FetchOutcomeOf(error));
    return std::unexpected(std::move(error));
  };
  auto request = requestFor(std::move(url));
  if (!request) co_return failed(std::move(request.error()));
  if (!*request) co_return failed(Error("private ip address disallowed", kFetchRefusedByGuard));
  Request& req = **request;
  req.BodyBudget = std::move(bodyBudget);
  // Nothing is sent, and nothing logged, for a host that fails the check.
  auto check = checkPublicHost(req.URL().Hostname(), client->Transport()->transport->Policy(),
                               client->Resolver());
  auto allowed = co_await std::move(check);
  if (!allowed) co_return failed(std::move(allowed.error()));
  const auto start = std::chrono::steady_clock::now();
  auto exchange = client->Do(req);
  auto response = co_await std::move(exchange);
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  logger->LogResponse(req, response ? &*response : nullptr, elapsed,
                      response ? nullptr : &response.error());
  if (!response) co_return failed(std::move(response.error()));
  // An answered fetch ends when its body has been read, or when the response is dropped.
  if (observer) {
    response->Attach(
        std::make_unique<fetch_internal::PendingOutcome>(observer, response->StatusCode));
  }
  co_return response;
}

boost::asio::awaitable<std::expected<std::string, Error>> GetBodyBytes(
    Response response, std::int64_t maxResponseBodySize, platform::budget::Charge* held) {
  // Reported here, with what the read gave, rather than when the body closes.
  fetch_internal::PendingOutcome outcome;
  if (auto attached = response.TakeAttachment()) {
    if (auto* pending = dynamic_cast<fetch_internal::PendingOutcome*>(attached.get())) {
      outcome = std::move(*pending);
    }
  }
  auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, maxResponseBodySize));
  auto body = co_await response.ReadBody(limit, held);
  response.Close();
  if (body && body->size() >= limit) {
    body = std::unexpected(Error("body too large", kFetchBodyTooLarge));
  }
  outcome.Report(body ? FetchOutcomeOf(outcome.StatusCode()) : FetchOutcomeOf(body.error()));
  co_return body;
}

}  // namespace tessaron
