#include "pelorid/lettericons/lettericon_handler.h"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lettericon/path.h"
#include "lettericon/render.h"
#include "pelorid/reply/cache_control.h"
#include "pelorid/reply/json_reply.h"
#include "pelorid/reply/not_modified.h"
#include "pelorid/server/work.h"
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

bool wellFormed(const lettericon::IconPathParts& icon) {
  return !icon.letter.empty() && icon.color && icon.size > 0 && !icon.format.empty();
}

// Draws `icon` (well formed) with its entity tag. Fails only for a font that did not parse: a
// string sink never fails.
std::expected<std::shared_ptr<const RenderedIcon>, platform::Error> drawLetterIcon(
    const lettericon::IconPathParts& icon) {
  RenderedIcon fresh;
  lettericon::StringSink sink(fresh.body);
  auto done = icon.format == "svg"
                  ? lettericon::RenderSVG(icon.letter, *icon.color, sink)
                  : lettericon::RenderPNG(icon.letter, *icon.color, icon.size, sink);
  if (!done) return std::unexpected(std::move(done.error()));
  fresh.etag = platform::http::EntityTagOf(fresh.body);
  return std::make_shared<const RenderedIcon>(std::move(fresh));
}

void answerLetterIcon(platform::http::ResponseWriter& w, const platform::http::Request& r,
                      const lettericon::IconPathParts& icon, const RenderedIcon& rendered) {
  addCacheControl(w, kLetterIconMaxAge);
  w.header().Add("Etag", rendered.etag);
  // A client that holds these very bytes gets a bodiless 304 with the same caching headers.
  if (notModified(r, rendered.etag)) {
    w.WriteHeader(304);
    return;
  }
  w.header().Add("Content-Type", icon.format == "svg" ? "image/svg+xml" : "image/png");
  // A client that went away gets nothing more; there is no one to tell.
  (void)w.Write(rendered.body);
}

// The icon that the request path names; none, after answering 400, for a path outside the
// letter-icon syntax.
std::optional<lettericon::IconPathParts> requestedIcon(platform::http::ResponseWriter& w,
                                                       const platform::http::Request& r) {
  lettericon::IconPathParts icon = lettericon::ParseIconPath(r.path);
  if (!wellFormed(icon)) {
    writeAPIError(w, 400, kWrongPath);
    return std::nullopt;
  }
  return icon;
}

// A miss, once drawn: kept under `key` and answered, or 500 when it could not be drawn.
void keepAndAnswer(
    platform::http::ResponseWriter& w, const platform::http::Request& r,
    const lettericon::IconPathParts& icon, std::string_view key, RenderCache& cache,
    const std::expected<std::shared_ptr<const RenderedIcon>, platform::Error>& drawn) {
  if (!drawn) {
    writeAPIError(w, 500, drawn.error().message());
    return;
  }
  cache.Put(key, *drawn);
  answerLetterIcon(w, r, icon, **drawn);
}

}  // namespace

void serveLetterIcon(platform::http::ResponseWriter& w, const platform::http::Request& r,
                     RenderCache& cache) {
  const std::optional<lettericon::IconPathParts> icon = requestedIcon(w, r);
  if (!icon) return;
  const std::string key = CacheKey(*icon);
  if (const std::shared_ptr<const RenderedIcon> rendered = cache.Get(key)) {
    answerLetterIcon(w, r, *icon, *rendered);
    return;
  }
  keepAndAnswer(w, r, *icon, key, cache, drawLetterIcon(*icon));
}

boost::asio::awaitable<void> lettericonHandler(const server& srv, platform::http::ResponseWriter& w,
                                               platform::http::Request& r) {
  const std::optional<lettericon::IconPathParts> icon = requestedIcon(w, r);
  if (!icon) co_return;
  const std::string key = CacheKey(*icon);
  // A cached icon (nearly every request) is answered here at once; drawing one takes
  // milliseconds at the best PNG compression, so a miss is drawn on the work threads, where it
  // holds up no other connection of this thread.
  if (const std::shared_ptr<const RenderedIcon> rendered = srv.letterIcons->Get(key)) {
    answerLetterIcon(w, r, *icon, *rendered);
    co_return;
  }
  const lettericon::IconPathParts* parts = &*icon;
  auto drawing = onWorkThreads(srv, [parts] { return drawLetterIcon(*parts); });
  const auto drawn = co_await std::move(drawing);
  keepAndAnswer(w, r, *icon, key, *srv.letterIcons, drawn);
}

}  // namespace pelorid
