#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

struct Curl_URL;  // CURLU of <curl/curl.h>

namespace platform::url {
class Url;
}

namespace platform::curl {

// An absolute URL parsed once by libcurl's URL API, the form a transfer is given, so that
// whatever inspects its host sees exactly the host that the transfer connects to. The service
// reads and resolves URLs with platform::url; this is only their transfer form. Move-only owner
// of the CURLU.
class Url {
 public:
  // Parses an absolute URL of any scheme ("scheme://authority..."). Blanks and non-ASCII bytes
  // in the path and query are percent-encoded; dot segments are kept as written. Errors read
  // `parse "<text>": <reason>`.
  static std::expected<Url, Error> Parse(std::string_view text);

  // The transfer form of `url`, a URL as the service read it whose host is in the ASCII form
  // that is checked and dialled. libcurl is handed that host as it is and reads no host from
  // text, so whatever checks url.Hostname() checks the host this transfer connects to. The
  // other parts reach libcurl as they are written in `url`'s text form, read as Parse reads
  // them; a URL without a scheme is read under "http". `url` must have a host. Errors read
  // `parse "<text>": <reason>` with `url`'s text.
  static std::expected<Url, Error> FromReading(const platform::url::Url& url);

  // Resolves `reference` (absolute or relative, as in a Location header) against this URL.
  std::expected<Url, Error> Resolve(std::string_view reference) const;

  Url Clone() const;

  // Parts as stored (percent-encoded where the URL had encoding); nullopt when absent.
  std::string Scheme() const;
  // The host; an IPv6 literal with its brackets and without its zone.
  std::string Host() const;
  // The host without the brackets of an IPv6 literal, with "%zone" when there is one.
  std::string Hostname() const;
  std::optional<std::string> Port() const;
  std::optional<std::string> User() const;
  std::optional<std::string> Password() const;
  std::string Path() const;
  std::optional<std::string> Query() const;
  std::optional<std::string> Fragment() const;

  std::expected<void, Error> SetHost(std::string_view host);

  // The text form: scheme "://" [user [":" password] "@"] host [":" port] path ["?" query]
  // ["#" fragment]. A URL written without a path prints without one. With `redact`, a
  // password prints as "***".
  std::string String(bool redact = false) const;

  // The handle, for CURLOPT_CURLU. Still owned by this Url.
  Curl_URL* get() const { return h_.get(); }

 private:
  struct Deleter {
    void operator()(Curl_URL* h) const;
  };
  explicit Url(Curl_URL* h) : h_(h) {}
  std::optional<std::string> Part(int part) const;

  std::unique_ptr<Curl_URL, Deleter> h_;
  bool emptyPath_ = false;
};

}  // namespace platform::curl
