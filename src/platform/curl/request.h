#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "platform/curl/header.h"
#include "platform/curl/url.h"

namespace platform::url {
class Url;
}

namespace platform::curl {

// One outgoing request. The parsed URL is shared and never changed: the host that a caller
// checks is the host that the transfer connects to.
class Request {
 public:
  // A request for the transfer URL `url`, read by the service from its own text form.
  Request(std::string method, std::shared_ptr<const Url> url);
  // A request whose URL the service read as `reading`; `url` is its transfer form, the host
  // converted to ASCII.
  Request(std::string method, std::shared_ptr<const Url> url,
          std::shared_ptr<const platform::url::Url> reading);
  // A request for a URL written without a scheme ("//host/path"): `url` holds its parts under a
  // stand-in scheme and `text` is the URL as written. Its Scheme() is empty, so no transport
  // sends it.
  static Request Schemeless(std::string method, std::shared_ptr<const Url> url, std::string text,
                            std::shared_ptr<const platform::url::Url> reading = nullptr);

  const std::string& Method() const { return method_; }
  // The scheme the request would be sent with ("http", "https"; anything else is refused).
  const std::string& Scheme() const { return scheme_; }
  const Url& URL() const { return *url_; }
  const std::shared_ptr<const Url>& SharedURL() const { return url_; }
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
  // A bound of the response body's own, besides the transport's budget: room the body would
  // take past it fails the transfer at once with the budget's refusal. Null: none. Shared by
  // the requests of one holder, such as every download of one discovery.
  std::shared_ptr<budget::ByteBudget> BodyBudget;

 private:
  Request() = default;

  std::string method_;
  std::shared_ptr<const Url> url_;
  std::shared_ptr<const platform::url::Url> reading_;
  std::string scheme_;
  std::string urlText_;
  std::string redacted_;
};

}  // namespace platform::curl
