#include "pelorid/reply/json_reply.h"

#include <string>

#include "platform/json/writer.h"

namespace pelorid {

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
