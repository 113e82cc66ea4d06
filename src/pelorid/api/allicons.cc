#include "pelorid/api/allicons.h"

#include <utility>

#include "pelorid/params/client_address.h"
#include "pelorid/params/demo_url.h"
#include "pelorid/params/formats.h"
#include "pelorid/reply/cache_control.h"
#include "pelorid/reply/json_reply.h"
#include "pelorid/reply/limited.h"
#include "platform/json/writer.h"
#include "tessaron/tessaron.h"

namespace pelorid {

boost::asio::awaitable<void> alliconsHandler(const server& srv, platform::http::ResponseWriter& w,
                                             platform::http::Request& r) {
  auto url = demoURLFromRequest(srv, r);
  if (!url) {
    writeAPIError(w, 400, url.error().message());
    co_return;
  }
  if (url->empty()) {
    writeAPIError(w, 400, "need url query parameter");
    co_return;
  }

  tessaron::IconFinder finder = srv.newIconFinder();
  finder.FormatsAllowed = formatsFromRequest(r);
  finder.ClientAddress = clientReader(srv, r);
  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto fetch = finder.FetchIcons(*url);
  tessaron::FetchResult result = co_await std::move(fetch);
  if (!result) {
    if (const auto limit = finder.Limited()) {
      writeAPILimited(w, *limit, result.error().message());
    } else {
      writeAPIError(w, 404, result.error().message());
    }
    co_return;
  }
  addCacheControl(w, srv.cacheDuration);
  if (r.FormValue("explain") == "true") {
    const std::vector<tessaron::CandidateOutcome> dropped = finder.Dropped();
    writeAPIIcons(w, url->Written(), result->icons, &dropped);
  } else {
    writeAPIIcons(w, url->Written(), result->icons);
  }
}

void writeAPIIcons(platform::http::ResponseWriter& w, std::string_view url,
                   const std::vector<tessaron::Icon>& icons,
                   const std::vector<tessaron::CandidateOutcome>* dropped) {
  platform::json::Writer json;
  json.BeginObject().Key("url").String(url).Key("icons").BeginArray();
  for (const tessaron::Icon& icon : icons) {
    // Clients get the records without the bytes; the core's icons keep theirs.
    tessaron::Icon listed = icon;
    listed.ImageData.reset();
    tessaron::WriteJSON(json, listed);
  }
  json.EndArray();
  // Null leaves the key out, while an empty list still writes "dropped": [].
  if (dropped != nullptr) {
    json.Key("dropped").BeginArray();
    for (const tessaron::CandidateOutcome& c : *dropped) {
      json.BeginObject().Key("url").String(c.URL).Key("reason").String(c.Reason).EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
  renderJSONResponse(w, 200, json.str());
}

}  // namespace pelorid
