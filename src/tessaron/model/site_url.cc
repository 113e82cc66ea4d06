#include "tessaron/model/site_url.h"

#include <utility>

#include "platform/text/space.h"

namespace tessaron {

SiteURL SiteURL::Read(std::string_view site) {
  auto reading = std::make_shared<Reading>();
  const std::string_view written = platform::text::TrimUnicodeSpace(site);
  reading->written = written;
  // Only the two web schemes, exactly as written, are taken as a URL; anything else, an
  // upper-case scheme included, is a host name.
  if (written.starts_with("http:") || written.starts_with("https:")) {
    reading->url = platform::url::Url::Parse(written);
    if (!reading->url) reading->unparsed = written;
  } else {
    std::string text;
    text.reserve(written.size() + 7);
    text.append("http://").append(written);
    reading->url = platform::url::Url::Parse(text);
    if (!reading->url) reading->unparsed = std::move(text);
  }
  return SiteURL(std::move(reading));
}

SiteURL SiteURL::SchemeAndHost() const {
  if (!reading_->url) return *this;
  auto cut =
      std::make_shared<Reading>(Reading{reading_->written, "", reading_->url->SchemeAndHost()});
  return SiteURL(std::move(cut));
}

}  // namespace tessaron
