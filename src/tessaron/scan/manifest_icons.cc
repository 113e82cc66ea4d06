#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "tessaron/scan/scan.h"
#include "tessaron/scan/scan_internal.h"

namespace tessaron {
namespace {

namespace json = boost::json;

// Whether an icon of `purpose` serves as a site's icon: as a web app manifest reads it, a
// purpose that is missing, not a text or has no token means "any"; otherwise one of its
// tokens (compared without ASCII case) must be "any" or "maskable". An icon only for
// "monochrome" is a silhouette, not the site's icon.
bool wantedPurpose(const json::value* purpose) {
  if (purpose == nullptr || !purpose->is_string()) return true;
  const std::string_view text(purpose->get_string().data(), purpose->get_string().size());
  bool anyToken = false;
  for (std::size_t i = 0; i < text.size();) {
    if (platform::text::IsAsciiSpace(text[i])) {
      ++i;
      continue;
    }
    std::string token;
    for (; i < text.size() && !platform::text::IsAsciiSpace(text[i]); ++i)
      token += platform::text::AsciiLower(text[i]);
    if (token == "any" || token == "maskable") return true;
    anyToken = true;
  }
  return !anyToken;
}

}  // namespace

std::expected<std::vector<std::string>, platform::Error> manifestIconURLs(
    const platform::url::Url& manifestURL, std::string_view text) {
  boost::system::error_code ec;
  // The parser's default nesting limit (32) keeps a hostile document from recursing deeply.
  json::value v = json::parse(json::string_view(text.data(), text.size()), ec);
  if (ec)
    return std::unexpected(platform::Error("tessaron: manifest is not JSON: " + ec.message()));
  const json::object* manifest = v.if_object();
  if (manifest == nullptr) {
    return std::unexpected(platform::Error("tessaron: manifest is not a JSON object"));
  }
  std::vector<std::string> urls;
  const json::value* icons = manifest->if_contains("icons");
  if (icons == nullptr) return urls;
  const json::array* entries = icons->if_array();
  if (entries == nullptr) {
    return std::unexpected(platform::Error("tessaron: manifest icons is not a list"));
  }
  const std::size_t n = std::min(entries->size(), kMaxManifestIcons);
  for (std::size_t k = 0; k < n; ++k) {
    const json::object* entry = (*entries)[k].if_object();
    if (entry == nullptr) continue;
    const json::value* src = entry->if_contains("src");
    if (src == nullptr || !src->is_string() || src->get_string().empty()) continue;
    if (!wantedPurpose(entry->if_contains("purpose"))) continue;
    const std::string_view ref(src->get_string().data(), src->get_string().size());
    if (auto u = absoluteURL(manifestURL, ref)) urls.push_back(*std::move(u));
  }
  return urls;
}

}  // namespace tessaron
