#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/url/url.h"

namespace tessaron {

class Fetcher;

// Paths that many sites serve an icon at without declaring it, in this order.
inline constexpr std::array<std::string_view, 3> kDefaultIconPaths = {
    "/favicon.ico", "/apple-touch-icon.png", "/apple-touch-icon-precomposed.png"};

// The rel values that declare an icon, in this order.
inline constexpr std::array<std::string_view, 3> kIconRels = {"icon", "apple-touch-icon",
                                                              "apple-touch-icon-precomposed"};

// A site's page as read by fetchHTML.
struct Page {
  // The body converted to UTF-8.
  std::string html;
  // The URL of the final request of the exchange, after any redirects the client followed.
  platform::url::Url url;
};

// fetchHTML: gets `siteURL` through `fetcher` (for the service: host check, redirect check, time
// limit, fetch log, body cap). Fails with "tessaron: not found" when the final status is outside
// 200..299 (the body is then not read), "tessaron: empty response" for an empty body, and passes
// on the errors of the fetch, of the body read ("body too large") and of the conversion. The
// body is converted to UTF-8 by its byte-order mark, its Content-Type charset, its meta
// declaration, a UTF-8 test and finally windows-1252, in that order.
boost::asio::awaitable<std::expected<Page, platform::Error>> fetchHTML(
    std::shared_ptr<const Fetcher> fetcher, platform::url::Url siteURL);
// fetchHTML of a site URL text: the parser's error when it does not parse.
boost::asio::awaitable<std::expected<Page, platform::Error>> fetchHTML(
    std::shared_ptr<const Fetcher> fetcher, std::string siteURL);

// findIconLinks: the candidate icon URLs of a page: the default paths on the page's base URL
// and every link whose rel names an icon, resolved against that base. Each text is listed once,
// in ascending byte order. The base is the href of the first base element in the head,
// resolved against `pageURL`, or `pageURL` when there is none or it does not parse; links are
// resolved against it by RFC 3986, so a relative href counts from the base's directory. A link
// keeps its own host but always takes the base's scheme ("http" if the base has none). Links
// whose href does not parse are skipped. Fails with "tessaron: could not parse html" when the
// page cannot be parsed, which includes a page whose parse would exceed the parser's memory or
// CPU-time budget. Pure; safe to call from any thread.
std::expected<std::vector<std::string>, platform::Error> findIconLinks(
    const platform::url::Url& pageURL, std::string_view html);

// What one scan of a page finds: the candidates of findIconLinks and the page's web app
// manifest, if it declares one.
struct PageLinks {
  std::vector<std::string> icons;
  // The href of the first link whose rel holds the token "manifest" (matched as icon rels
  // are), resolved as icon links are; empty when there is none or it does not parse.
  std::string manifest;
};

// scanPage: findIconLinks and the manifest link from one parse of the page. Fails as
// findIconLinks does. Pure; safe to call from any thread.
std::expected<PageLinks, platform::Error> scanPage(const platform::url::Url& pageURL,
                                                   std::string_view html);

// At most this many entries of a manifest's "icons" are looked at; the rest are ignored, so a
// manifest that lists thousands adds no more downloads than a generous real one.
inline constexpr std::size_t kMaxManifestIcons = 64;

// manifestIconURLs: the icons of a web app manifest (`text`, JSON) that can stand for the
// site: of the first kMaxManifestIcons entries of "icons", those with a non-empty text "src"
// whose "purpose" is absent or names "any" or "maskable", in manifest order, each src resolved
// against `manifestURL` as icon links are against a page. Declared sizes and types are not
// read: every icon is measured when it is downloaded. A manifest without "icons" gives none.
// Fails when the text is not JSON (or nests deeper than 32 levels), is not an object, or its
// "icons" is not a list. Pure; safe to call from any thread.
std::expected<std::vector<std::string>, platform::Error> manifestIconURLs(
    const platform::url::Url& manifestURL, std::string_view text);

// defaultIconURLs: the default paths on the site's scheme, host and port, in the order of
// kDefaultIconPaths (not sorted), without user information, query or fragment.
std::expected<std::vector<std::string>, platform::Error> defaultIconURLs(
    const platform::url::Url& siteURL);
// defaultIconURLs of a site URL text; fails with the URL parser's error when it does not parse.
std::expected<std::vector<std::string>, platform::Error> defaultIconURLs(std::string_view siteURL);

}  // namespace tessaron
