// The page scan on arbitrary bytes, converted and scanned as a fetched page is, from a fixed
// page URL. Promises: a page is refused only with the parse error; otherwise the candidates
// are in strictly ascending byte order (so each is listed once), there are at least the three
// default paths, and every candidate is a URL with a scheme whose text parses back to itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/charset/charset.h"
#include "platform/url/url.h"
#include "tessaron/scan/scan.h"

namespace {

const platform::url::Url& PageURL() {
  static const platform::url::Url url =
      *platform::url::Url::Parse("https://www.example.com:8443/dir/page.html?q=1#top");
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(bytes), size);
  auto html = platform::charset::ToUTF8(std::move(body), "text/html");
  FUZZ_CHECK(html.has_value(), html.error().message());

  auto links = tessaron::findIconLinks(PageURL(), *html);
  if (!links) {
    FUZZ_CHECK(links.error().message() == "tessaron: could not parse html",
               links.error().message());
    return 0;
  }
  FUZZ_CHECK(links->size() >= 3, "default paths missing");
  for (std::size_t i = 0; i < links->size(); ++i) {
    const std::string& link = (*links)[i];
    if (i > 0) FUZZ_CHECK((*links)[i - 1] < link, "not sorted or not unique: " + link);
    auto parsed = platform::url::Url::Parse(link);
    FUZZ_CHECK(parsed.has_value(), link);
    FUZZ_CHECK(parsed->HasScheme(), link);
    FUZZ_CHECK(parsed->String() == link, link + " parses as " + std::string(parsed->String()));
  }
  return 0;
}
