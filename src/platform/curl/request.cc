/*
 * Derives a request's URL forms once, at construction, so that the getters only hand out stored
 * values. The two-argument constructor delegates to the three-argument one with a null reading,
 * which makes it parse the text itself. Schemeless fills the members directly and leaves scheme_
 * empty.
 */
#include "platform/curl/request.h"

#include <utility>

#include "platform/text/ascii.h"
#include "platform/url/url.h"

namespace platform::curl {

Request::Request(std::string method, std::shared_ptr<const Url> url)
    : Request(std::move(method), std::move(url), nullptr) {}

Request::Request(std::string method, std::shared_ptr<const Url> url,
                 std::shared_ptr<const platform::url::Url> reading)
    : method_(std::move(method)),
      url_(std::move(url)),
      reading_(std::move(reading)),
      scheme_(url_->Scheme()),
      urlText_(url_->String()),
      redacted_(url_->String(/*redact=*/true)) {
  if (!reading_) {
    // The transfer's own text is a URL the service reads as well.
    auto read = platform::url::Url::Parse(urlText_);
    // If parsing fails, reading_ stays null and construction still succeeds.
    if (read) reading_ = std::make_shared<const platform::url::Url>(std::move(*read));
  }
}

Request Request::Schemeless(std::string method, std::shared_ptr<const Url> url, std::string text,
                            std::shared_ptr<const platform::url::Url> reading) {
  Request r;
  r.method_ = std::move(method);
  r.redacted_ = "//" + url->String(/*redact=*/true).substr(url->Scheme().size() + 3);
  r.url_ = std::move(url);
  r.reading_ = std::move(reading);
  r.urlText_ = std::move(text);
  return r;
}

void Request::SetHeader(std::string_view name, std::string value) {
  std::erase_if(Header, [name](const HeaderField& f) {
    return platform::text::EqualFoldAscii(f.name, name);
  });
  Header.push_back({std::string(name), std::move(value)});
}

}  // namespace platform::curl
