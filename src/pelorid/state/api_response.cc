/*
 * Shapes answers: a cache header, a JSON body and an error envelope. writeAPIError hands its
 * envelope to renderJSONResponse, which sends the status and body, so addCacheControl has to come
 * before either of them.
 */
#include "pelorid/state/api_response.h"

#include <string>

#include "platform/json/writer.h"

namespace pelorid {

void addCacheControl(platform::http::ResponseWriter& w, std::chrono::nanoseconds duration) {
  // duration_cast truncates toward zero, for negative durations too.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  // 1.9 seconds gives "max-age=1", and minus half a second gives "max-age=0".
  w.header().Add("Cache-Control", "max-age=" + std::to_string(seconds));
}

void renderJSONResponse(platform::http::ResponseWriter& w, int status, std::string_view json) {
  w.header().Add("Content-Type", "application/json");
  w.WriteHeader(status);
  std::string body;
  body.reserve(json.size() + 1);
  body.append(json);
  body.push_back('\n');
  (void)w.Write(body);
}

void writeAPIError(platform::http::ResponseWriter& w, int status, std::string_view message) {
  platform::json::Writer json;
  json.BeginObject().Key("error").String(message).EndObject();
  renderJSONResponse(w, status, json.str());
}

}  // namespace pelorid
