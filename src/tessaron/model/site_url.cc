#include "tessaron/model/site_url.h"

#include <utility>

#include "platform/text/space.h"

namespace tessaron {

SiteURL SiteURL::Read(std::string_view site) {
  SiteURL read;
  read.written_ = platform::text::TrimUnicodeSpace(site);
  // Only the two web schemes, exactly as written, are taken as a URL; anything else, an
  // upper-case scheme included, is a host name.
  std::string text = read.written_;
  if (!text.starts_with("http:") && !text.starts_with("https:")) text.insert(0, "http://");
  read.url_ = platform::url::Url::Parse(text);
  if (!read.url_) read.unparsed_ = std::move(text);
  return read;
}

SiteURL SiteURL::SchemeAndHost() const {
  if (!url_) return *this;
  SiteURL cut = *this;
  cut.url_ = url_->SchemeAndHost();
  return cut;
}

}  // namespace tessaron
