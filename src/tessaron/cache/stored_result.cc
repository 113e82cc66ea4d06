#include "tessaron/cache/stored_result.h"

#include "platform/json/writer.h"

namespace tessaron {
namespace {

// What follows the icons in resultJSON: the error text, the candidates when there are any, and
// the closing brace.
void writeAfterIcons(platform::json::Writer& w, const result& r) {
  w.Key("Error").String(r.Error);
  if (!r.Candidates.empty()) {
    w.Key("Candidates").BeginArray();
    for (const CandidateOutcome& c : r.Candidates) {
      w.BeginObject().Key("url").String(c.URL).Key("reason").String(c.Reason).EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

std::string resultJSON(const result& r) {
  platform::json::Writer w;
  w.BeginObject().Key("Icons").BeginArray();
  for (const Icon& icon : r.Icons) WriteJSON(w, icon);
  w.EndArray();
  writeAfterIcons(w, r);
  return w.Take();
}

std::int64_t resultJSONSize(const result& r) {
  // Everything but the image bytes is written as usual: it is short. Each image adds
  // ,"ImageData":"<base64>" before its object's closing brace.
  constexpr std::int64_t kImageMember = std::string_view(R"(,"ImageData":"")").size();
  platform::json::Writer w;
  w.BeginObject().Key("Icons").BeginArray();
  std::int64_t images = 0;
  for (const Icon& icon : r.Icons) {
    if (icon.imageBytes().empty()) {
      WriteJSON(w, icon);
      continue;
    }
    Icon bare = icon;
    bare.ImageData.reset();
    WriteJSON(w, bare);
    images += kImageMember + static_cast<std::int64_t>((icon.imageBytes().size() + 2) / 3 * 4);
  }
  w.EndArray();
  writeAfterIcons(w, r);
  return static_cast<std::int64_t>(w.str().size()) + images;
}

}  // namespace tessaron
