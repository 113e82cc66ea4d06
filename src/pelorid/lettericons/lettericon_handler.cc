#include "pelorid/lettericons/lettericon_handler.h"

#include <chrono>
#include <memory>
#include <string>

#include "lettericon/path.h"
#include "lettericon/render.h"
#include "pelorid/reply/cache_control.h"
#include "pelorid/reply/json_reply.h"
#include "platform/http/entity_tag.h"

namespace pelorid {
namespace {

constexpr std::string_view kWrongPath =
    "wrong format for lettericons/ path, must look like lettericons/M-144-EFC25D.png or "
    "M-EFC25D.svg";

// Letter icons never change for a given path, so clients may keep them for a year.
constexpr std::chrono::nanoseconds kLetterIconMaxAge = std::chrono::hours(24 * 365);

// Everything that decides an icon's bytes. SVGs have no size.
std::string CacheKey(const lettericon::IconPathParts& icon) {
  std::string key = icon.format;
  key += '/';
  key += icon.format == "png" ? std::to_string(icon.size) : "0";
  key += '/';
  key += lettericon::ColorToHex(*icon.color);
  key += std::to_string(icon.color->a);
  key += '/';
  key += icon.letter;
  return key;
}

}  // namespace

void serveLetterIcon(platform::http::ResponseWriter& w, const platform::http::Request& r,
                     RenderCache& cache) {
  const lettericon::IconPathParts icon = lettericon::ParseIconPath(r.path);
  if (icon.letter.empty() || !icon.color || icon.size <= 0 || icon.format.empty()) {
    writeAPIError(w, 400, kWrongPath);
    return;
  }
  const bool svg = icon.format == "svg";
  const std::string key = CacheKey(icon);
  std::shared_ptr<const RenderedIcon> rendered = cache.Get(key);
  if (!rendered) {
    RenderedIcon fresh;
    lettericon::StringSink sink(fresh.body);
    auto done = svg ? lettericon::RenderSVG(icon.letter, *icon.color, sink)
                    : lettericon::RenderPNG(icon.letter, *icon.color, icon.size, sink);
    if (!done) {
      // Only a font that did not parse gets here: a string sink never fails.
      writeAPIError(w, 500, done.error().message());
      return;
    }
    fresh.etag = platform::http::EntityTagOf(fresh.body);
    rendered = std::make_shared<const RenderedIcon>(std::move(fresh));
    cache.Put(key, rendered);
  }
  addCacheControl(w, kLetterIconMaxAge);
  w.header().Add("Etag", rendered->etag);
  // A client that holds these very bytes gets a bodiless 304 with the same caching headers.
  if ((r.method == "GET" || r.method == "HEAD") &&
      platform::http::NoneMatchHolds(r.header.Get("If-None-Match"), rendered->etag)) {
    w.WriteHeader(304);
    return;
  }
  w.header().Add("Content-Type", svg ? "image/svg+xml" : "image/png");
  // A client that went away gets nothing more; there is no one to tell.
  (void)w.Write(rendered->body);
}

boost::asio::awaitable<void> lettericonHandler(const server& srv, platform::http::ResponseWriter& w,
                                               platform::http::Request& r) {
  // Rendering is short CPU work, done inline on the connection's thread.
  serveLetterIcon(w, r, *srv.letterIcons);
  co_return;
}

}  // namespace pelorid
