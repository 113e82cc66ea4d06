/*
 * Writes an icon as one JSON object with its members in a fixed order.
 */
#include "tessaron/model/icon.h"

#include "platform/json/writer.h"

namespace tessaron {

void WriteJSON(platform::json::Writer& w, const Icon& icon) {
  w.BeginObject();
  w.Key("url").String(icon.URL);
  w.Key("width").Int(icon.Width);
  w.Key("height").Int(icon.Height);
  w.Key("format").String(icon.Format);
  w.Key("bytes").Int(icon.Bytes);
  // The key precedes the branch because both arms supply only its value, a message or null.
  w.Key("error");
  if (icon.Error) {
    w.String(icon.Error->message());
  } else {
    w.Null();
  }
  w.Key("sha1sum").String(icon.Sha1sum);
  if (!icon.imageBytes().empty()) w.Key("ImageData").Base64(icon.imageBytes());
  w.EndObject();
}

}  // namespace tessaron
