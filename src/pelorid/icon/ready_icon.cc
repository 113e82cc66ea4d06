#include "pelorid/icon/ready_icon.h"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lettericon/render.h"
#include "pelorid/icon/letter_choice.h"
#include "pelorid/params/client_address.h"
#include "pelorid/params/formats.h"
#include "pelorid/reply/cache_control.h"
#include "pelorid/reply/json_reply.h"
#include "pelorid/reply/not_modified.h"
#include "pelorid/server/work.h"
#include "platform/http/entity_tag.h"
#include "render/pool/render_pool.h"
#include "render/protocol/job.h"
#include "tessaron/model/formats.h"
#include "tessaron/tessaron.h"

namespace pelorid {

using platform::http::Request;
using platform::http::ResponseWriter;

namespace {

using Rendering = std::expected<render::Rendered, platform::Error>;

// Everything a ready-made answer depends on, read from the request once.
struct ReadyRequest {
  tessaron::SiteURL site;
  tessaron::SizeRange range;
  render::Job job;  // size P, output and theme; the kind is the source's
  // The request's own "formats": the sources considered (every readable format when empty),
  // and the opt-in formats whose colour counts for the letter icon, as in the redirect form.
  std::vector<std::string> formats;
  std::string fallbackURL;
  std::string fallbackColor;
  bool letterFallbackDisabled = false;
  // Whose new discoveries count against the client limit (clientReader).
  tessaron::ClientReader client{};
};

// One field of a key: its length, ":" and its text, so that no two lists of fields run
// together into one key.
void appendField(std::string& key, std::string_view field) {
  key += std::to_string(field.size());
  key += ':';
  key += field;
}

// The key of an answer: the site's result-cache key (date and site as discovery looks it up),
// and every request value that changes the image: P and the range's minimum, output, theme,
// formats, the fallback URL and colour, and whether letter icons are off.
std::string readyKey(const ReadyRequest& q, std::string_view siteKey) {
  std::string key;
  key.reserve(siteKey.size() + q.fallbackURL.size() + 96);
  appendField(key, siteKey);
  appendField(key, std::to_string(q.job.size));
  appendField(key, std::to_string(q.range.Min));
  appendField(key, render::ContentType(q.job.output));
  appendField(key, std::to_string(static_cast<int>(q.job.theme)));
  appendField(key, std::to_string(q.formats.size()));
  for (const std::string& format : q.formats) appendField(key, format);
  appendField(key, q.fallbackURL);
  appendField(key, q.fallbackColor);
  appendField(key, q.letterFallbackDisabled ? "204" : "letter");
  return key;
}

// How long an answer may be kept: the configured lifetime, or, when a discovery limit refused
// the site's new discovery, only until the limit admits discoveries again. Such an answer is
// a fallback for a site that may well have icons: it is never kept in the cache of answers.
struct Lifetime {
  std::chrono::nanoseconds maxAge{};
  bool keep = true;
};

ReadyIconCache::Made imageAnswer(const Lifetime& life, render::Rendered rendered) {
  ReadyAnswer answer;
  answer.etag = platform::http::EntityTagOf(rendered.bytes);
  answer.body = std::move(rendered.bytes);
  answer.contentType = std::move(rendered.contentType);
  answer.maxAge = life.maxAge;
  return ReadyIconCache::Entry(std::move(answer), life.keep);
}

boost::asio::awaitable<Rendering> renderIn(const server& srv,
                                           std::shared_ptr<const std::string> source,
                                           render::Job job) {
  auto rendering = srv.renders->Render(std::move(source), job);
  co_return co_await std::move(rendering);
}

// One of the sources tried in turn: `source`, read as `kind`, rendered as `job` says. The answer
// made of it, or the refusal of a full render queue, which ends the making; none when this
// source cannot be rendered and the next one is to be tried.
boost::asio::awaitable<std::optional<ReadyIconCache::Made>> renderSource(
    const server& srv, Lifetime life, render::Job job, std::shared_ptr<const std::string> source,
    render::SourceKind kind) {
  job.kind = kind;
  auto rendering = renderIn(srv, std::move(source), job);
  Rendering rendered = co_await std::move(rendering);
  if (rendered) co_return imageAnswer(life, *std::move(rendered));
  if (rendered.error().Is(render::kRenderBusy)) {
    co_return ReadyIconCache::Made(std::unexpected(std::move(rendered.error())));
  }
  co_return std::nullopt;
}

// The bytes of `url` when it answers 2xx with an image the service reads, with their format.
struct Downloaded {
  std::shared_ptr<const std::string> bytes;
  std::string format;
};
boost::asio::awaitable<std::optional<Downloaded>> downloadImage(const server& srv,
                                                                std::string url) {
  auto download = srv.tessaron->DownloadIcon(std::move(url));
  auto got = co_await std::move(download);
  if (!got || got->StatusCode < 200 || got->StatusCode > 299 || got->Format.empty()) {
    co_return std::nullopt;
  }
  co_return Downloaded{std::make_shared<const std::string>(std::move(got->Bytes)),
                       std::move(got->Format)};
}

// The letter icon of the site at P as PNG (lettericon::RenderPNG), drawn on the work threads.
boost::asio::awaitable<std::expected<std::string, platform::Error>> drawLetter(
    const server& srv, std::string letter, lettericon::Color color, int size) {
  auto drawing = onWorkThreads(
      srv,
      [letter = std::move(letter), color, size]() -> std::expected<std::string, platform::Error> {
        std::string png;
        lettericon::StringSink sink(png);
        if (auto done = lettericon::RenderPNG(letter, color, size, sink); !done) {
          return std::unexpected(std::move(done.error()));
        }
        return png;
      });
  co_return co_await std::move(drawing);
}

// Makes the answer of `q`; a render refused for a full queue is the error, anything else falls
// back to the next source.
boost::asio::awaitable<ReadyIconCache::Made> makeReadyAnswer(const server& srv, ReadyRequest q) {
  tessaron::IconFinder finder = srv.newIconFinder();
  finder.FormatsAllowed = q.formats.empty() ? tessaron::ReadableFormats() : q.formats;
  finder.ClientAddress = q.client;
  // A site that cannot be read simply has no icons; the fallbacks below answer for it.
  auto find = finder.Find(q.site);
  (void)co_await std::move(find);
  Lifetime life{srv.cacheDuration, true};
  if (const auto limit = finder.Limited()) life = Lifetime{limit->retryAfter, false};

  int tried = 0;
  for (const tessaron::Icon& icon : finder.ReadySources(q.range)) {
    if (tried++ == kMaxReadySourcesTried) break;
    std::shared_ptr<const std::string> bytes = icon.ImageData;
    if (!bytes || bytes->empty()) {
      auto download = downloadImage(srv, icon.URL);
      std::optional<Downloaded> got = co_await std::move(download);
      if (!got) continue;
      bytes = std::move(got->bytes);
    }
    auto rendering =
        renderSource(srv, life, q.job, std::move(bytes), render::SourceKindOf(icon.Format));
    std::optional<ReadyIconCache::Made> made = co_await std::move(rendering);
    if (made) co_return *std::move(made);
  }

  if (!q.fallbackURL.empty()) {
    auto download = downloadImage(srv, q.fallbackURL);
    std::optional<Downloaded> got = co_await std::move(download);
    if (got) {
      auto rendering =
          renderSource(srv, life, q.job, std::move(got->bytes), render::SourceKindOf(got->format));
      std::optional<ReadyIconCache::Made> made = co_await std::move(rendering);
      if (made) co_return *std::move(made);
    }
  }

  if (q.letterFallbackDisabled) {
    ReadyAnswer none;
    none.status = 204;
    none.maxAge = life.maxAge;
    co_return ReadyIconCache::Entry(std::move(none), life.keep);
  }

  // The letter icon in the colour the redirect form would give it.
  auto coloring = siteColor(srv, finder, q.formats);
  const std::optional<platform::image::Rgba> found = co_await std::move(coloring);
  const std::optional<lettericon::Color> color = letterColor(found, q.fallbackColor);
  auto drawing = drawLetter(srv, siteLetter(q.site),
                            color.value_or(lettericon::kDefaultBackgroundColor), q.job.size);
  std::expected<std::string, platform::Error> png = co_await std::move(drawing);
  if (!png) co_return std::unexpected(std::move(png.error()));
  // Drawn at P already: only another format or a theme needs the helpers.
  if (q.job.output == render::Output::kPng && q.job.theme == render::Theme::kNone) {
    co_return imageAnswer(life,
                          render::Rendered{*std::move(png), "image/png", q.job.size, q.job.size});
  }
  render::Job job = q.job;
  job.kind = render::SourceKind::kRaster;
  auto rendering = renderIn(srv, std::make_shared<const std::string>(*std::move(png)), job);
  Rendering rendered = co_await std::move(rendering);
  if (!rendered) co_return std::unexpected(std::move(rendered.error()));
  co_return imageAnswer(life, *std::move(rendered));
}

void writeReadyAnswer(ResponseWriter& w, const Request& r, const ReadyAnswer& answer) {
  addCacheControl(w, answer.maxAge);
  if (answer.status == 204) {
    w.WriteHeader(204);
    return;
  }
  platform::http::Header& h = w.header();
  h.Set("Etag", answer.etag);
  // A client that holds these very bytes gets a bodiless 304 with the same caching headers.
  if (notModified(r, answer.etag)) {
    w.WriteHeader(304);
    return;
  }
  h.Set("Content-Type", answer.contentType);
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(200);
  // A client that went away gets nothing more; there is no one to tell.
  (void)w.Write(answer.body);
}

// 503 for a render that could not be made now: the client may try again shortly.
void writeUnavailable(ResponseWriter& w, std::string_view message) {
  w.header().Set("Retry-After", "1");
  writeAPIError(w, 503, message);
}

}  // namespace

boost::asio::awaitable<void> readyIcon(const server& srv, ResponseWriter& w, const Request& r,
                                       tessaron::SiteURL site, tessaron::SizeRange range) {
  const std::optional<render::Output> output = render::OutputFromName(r.FormValue("output"));
  if (!output) {
    writeAPIError(w, 400, "bad output parameter");
    co_return;
  }
  render::Theme theme = render::Theme::kNone;
  if (const std::string name = r.FormValue("theme"); !name.empty()) {
    const std::optional<render::Theme> named = render::ThemeFromName(name);
    if (!named) {
      writeAPIError(w, 400, "bad theme parameter");
      co_return;
    }
    theme = *named;
  }
  if (range.Perfect < 1 || range.Perfect > render::kMaxEdge) {
    writeAPIError(w, 400, "bad size parameter");
    co_return;
  }
  if (!srv.renders) {
    writeUnavailable(w, "ready-made icons are not rendered here");
    co_return;
  }

  ReadyRequest q{
      std::move(site),
      range,
      render::Job{.size = static_cast<int>(range.Perfect), .output = *output, .theme = theme},
      formatsFromRequest(r),
      r.FormValue("fallback_icon_url"),
      r.FormValue("fallback_icon_color"),
      srv.perRequest.letterFallbackDisabled(),
      {}};  // the client: read on a miss, below
  tessaron::IconFinder keyFinder = srv.newIconFinder();
  std::string key = readyKey(q, keyFinder.CacheKey(q.site));
  // The closure runs only on a miss, while this request is still being served: the client's
  // address, which only a new discovery needs, is read then, by the discovery.
  const server* s = &srv;
  const Request* req = &r;
  auto lookup = srv.readyIcons->Get(std::move(key), [s, req, q = std::move(q)]() mutable {
    q.client = clientReader(*s, *req);
    return makeReadyAnswer(*s, std::move(q));
  });
  ReadyIconCache::Result got = co_await std::move(lookup);
  if (!got) {
    writeUnavailable(w, got.error().message());
    co_return;
  }
  writeReadyAnswer(w, r, **got);
}

}  // namespace pelorid
