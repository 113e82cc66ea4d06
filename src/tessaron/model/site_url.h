#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/url/url.h"

namespace tessaron {

// A site as a client names it, read once where the request comes in. Everything after that
// works on this one reading: the demo check, HostOnlyDomains, the cache key and the fetch of the
// site's page, so the host that is judged is the host that is fetched. A value that shares its
// reading: copies cost no more than a reference count. Const use from many threads is safe.
class SiteURL {
 public:
  // Reads `site`: trims Unicode white space from both ends, puts "http://" in front unless the
  // rest starts with "http:" or "https:" (byte for byte: an upper-case scheme is taken for a host
  // name), and parses that as a URL. Never fails: a text that does not parse is kept with the
  // parser's error, which discovery reports as its own.
  static SiteURL Read(std::string_view site);

  // The site as the client wrote it, trimmed; "" when it names none.
  const std::string& Written() const { return reading_->written; }
  bool empty() const { return reading_->written.empty(); }

  // The URL that discovery fetches, or the parser's error for a text that does not parse.
  const std::expected<platform::url::Url, platform::Error>& URL() const { return reading_->url; }

  // The text form of URL(); for a site that does not parse, the text that was read (Written()
  // with "http://" in front where the rule put it).
  std::string_view String() const {
    return reading_->url ? reading_->url->String() : std::string_view(reading_->unparsed);
  }

  // This site with its URL cut down to the URL's scheme and host (with port), as HostOnlyDomains
  // asks; a site that does not parse stays as it is.
  SiteURL SchemeAndHost() const;

 private:
  struct Reading {
    std::string written;
    std::string unparsed;  // the text read, kept only when it does not parse
    std::expected<platform::url::Url, platform::Error> url;
  };
  explicit SiteURL(std::shared_ptr<const Reading> reading) : reading_(std::move(reading)) {}

  std::shared_ptr<const Reading> reading_;  // never null
};

}  // namespace tessaron
