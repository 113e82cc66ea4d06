#include "pelorid/icon/icon_handler.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lettericon/color.h"
#include "lettericon/path.h"
#include "pelorid/icon/letter_choice.h"
#include "pelorid/icon/ready_icon.h"
#include "pelorid/params/client_address.h"
#include "pelorid/params/demo_url.h"
#include "pelorid/params/formats.h"
#include "pelorid/reply/cache_control.h"
#include "pelorid/reply/json_reply.h"
#include "platform/http/reply.h"
#include "platform/text/list.h"
#include "tessaron/model/formats.h"
#include "tessaron/model/size_range.h"
#include "tessaron/tessaron.h"

namespace pelorid {

using platform::http::Request;
using platform::http::ResponseWriter;

namespace {

// The type a downloaded icon is answered with, by the format its bytes were measured as (the
// formats table's content type); none for a format this service does not read, or for an opt-in
// format (WebP, AVIF) that the request's "formats" does not name.
std::optional<std::string_view> imageContentType(std::string_view format,
                                                 const std::vector<std::string>& formatsAllowed) {
  const tessaron::ImageFormat* row = tessaron::FindImageFormat(format);
  if (row == nullptr || !row->OptedInBy(formatsAllowed)) return std::nullopt;
  return row->contentType;
}

// The letter icon that stands in for a site without a fitting icon (letter_choice.h).
std::string letterIconTarget(const tessaron::IconFinder& finder,
                             std::optional<platform::image::Rgba> found,
                             const tessaron::SiteURL& site, const tessaron::SizeRange& range,
                             const Request& r) {
  // The hex form names R, G and B alone: the path is what it always was.
  const std::optional<lettericon::Color> color =
      letterColor(found, r.FormValue("fallback_icon_color"));
  // SVG only when the client asked for it by name; the size part is PNG's alone.
  const bool svg = platform::text::Contains(finder.FormatsAllowed, "svg");
  return lettericon::IconPath(siteLetter(site), std::to_string(range.Perfect), color,
                              svg ? "svg" : "png");
}

}  // namespace

void redirectWithCacheControl(std::chrono::nanoseconds maxAge, ResponseWriter& w, const Request& r,
                              std::string_view target) {
  addCacheControl(w, maxAge);
  platform::http::Redirect(w, r, target, 302);
}

boost::asio::awaitable<void> downloadAndReturn(const server& srv, std::chrono::nanoseconds maxAge,
                                               ResponseWriter& w, const Request& r,
                                               std::string target) {
  // Whatever the answer is goes out from this service's origin, so only an image is passed on:
  // an error page or any other document would let a client publish it under our name.
  auto download = srv.tessaron->DownloadIcon(target);
  auto icon = co_await std::move(download);
  if (icon && icon->StatusCode >= 200 && icon->StatusCode < 300) {
    const std::optional<std::string_view> type =
        imageContentType(icon->Format, formatsFromRequest(r));
    if (type) {
      platform::http::Header& h = w.header();
      h.Set("Content-Type", *type);
      // Browsers keep to that type, so the bytes are never run as a page or script.
      h.Set("X-Content-Type-Options", "nosniff");
      // An SVG is a document that may hold scripts and links; opened on its own it may run
      // none of them and load nothing.
      if (*type == "image/svg+xml") {
        h.Set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
      }
      addCacheControl(w, maxAge);
      w.WriteHeader(200);
      (void)w.Write(icon->Bytes);
      co_return;
    }
  }
  // The client may still reach what this service could not (or was not allowed to) fetch, or
  // would not pass on; it then sees it under the target's own origin.
  redirectWithCacheControl(maxAge, w, r, target);
}

boost::asio::awaitable<void> returnIcon(const server& srv, std::chrono::nanoseconds maxAge,
                                        ResponseWriter& w, const Request& r, std::string target) {
  if (srv.perRequest.downloadMode()) {
    auto download = downloadAndReturn(srv, maxAge, w, r, std::move(target));
    co_await std::move(download);
    co_return;
  }
  redirectWithCacheControl(maxAge, w, r, target);
}

boost::asio::awaitable<void> iconHandler(const server& srv, ResponseWriter& w, Request& r) {
  auto url = demoURLFromRequest(srv, r);
  if (!url) {
    writeAPIError(w, 400, url.error().message());
    co_return;
  }
  if (url->empty()) {
    writeAPIError(w, 400, "need url parameter");
    co_return;
  }
  auto range = tessaron::ParseSizeRange(r.FormValue("size"), srv.maxIconSize);
  if (!range) {
    writeAPIError(w, 400, "bad size parameter");
    co_return;
  }
  // A ready-made image in place of a redirect: the same reading of "url" and "size", then a
  // way of its own.
  if (!r.FormValue("output").empty()) {
    auto ready = readyIcon(srv, w, r, *std::move(url), *range);
    co_await std::move(ready);
    co_return;
  }

  tessaron::IconFinder finder = srv.newIconFinder();
  finder.FormatsAllowed = formatsFromRequest(r);
  finder.ClientAddress = clientReader(srv, r);
  // A site that cannot be read simply has no icons; the fallbacks below answer for it.
  auto find = finder.Find(*url);
  (void)co_await std::move(find);
  // A discovery that a limit refused found nothing either, but the site may have icons: the
  // fallback is kept only until the limit admits discoveries again.
  std::chrono::nanoseconds maxAge = srv.cacheDuration;
  if (const auto limit = finder.Limited()) maxAge = limit->retryAfter;

  if (auto icon = finder.IconInSizeRange(*range)) {
    auto answer = returnIcon(srv, maxAge, w, r, icon->URL);
    co_await std::move(answer);
    co_return;
  }
  if (std::string fallback = r.FormValue("fallback_icon_url"); !fallback.empty()) {
    auto answer = returnIcon(srv, maxAge, w, r, std::move(fallback));
    co_await std::move(answer);
    co_return;
  }
  if (srv.perRequest.letterFallbackDisabled()) {
    addCacheControl(w, maxAge);
    w.WriteHeader(204);
    co_return;
  }
  // Always a redirect, also in download mode: the letter icon is this service's own route.
  auto coloring = siteColor(srv, finder, finder.FormatsAllowed);
  const std::optional<platform::image::Rgba> color = co_await std::move(coloring);
  redirectWithCacheControl(maxAge, w, r, letterIconTarget(finder, color, *url, *range, r));
}

}  // namespace pelorid
