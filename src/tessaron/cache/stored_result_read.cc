#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <string>

#include "platform/json/writer.h"
#include "tessaron/cache/stored_result.h"

namespace tessaron {
namespace {

namespace json = boost::json;

platform::Error invalid(const std::string& what) {
  return platform::Error("stored result: " + what);
}

const json::value* member(const json::object& o, std::string_view key) {
  return o.if_contains(key);
}

std::expected<Icon, platform::Error> iconFromJSON(const json::value& v) {
  const json::object* o = v.if_object();
  if (o == nullptr) return std::unexpected(invalid("an icon is not an object"));
  static constexpr std::string_view kKeys[] = {"url",   "width", "height",  "format",
                                               "bytes", "error", "sha1sum", "ImageData"};
  for (const auto& [key, value] : *o) {
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      return std::unexpected(invalid("unknown icon key \"" + std::string(key) + "\""));
    }
  }
  Icon icon;
  const auto text = [&](std::string_view key, std::string& out) {
    const json::value* m = member(*o, key);
    if (m == nullptr || !m->is_string()) return false;
    out.assign(m->get_string().data(), m->get_string().size());
    return true;
  };
  const auto number = [&](std::string_view key, std::int64_t& out) {
    const json::value* m = member(*o, key);
    if (m == nullptr || !m->is_int64()) return false;
    out = m->get_int64();
    return true;
  };
  if (!text("url", icon.URL) || !number("width", icon.Width) || !number("height", icon.Height) ||
      !text("format", icon.Format) || !number("bytes", icon.Bytes) ||
      !text("sha1sum", icon.Sha1sum)) {
    return std::unexpected(invalid("an icon lacks a field or has one of the wrong type"));
  }
  const json::value* error = member(*o, "error");
  if (error == nullptr || !error->is_null()) {
    return std::unexpected(invalid("an icon carries an error"));
  }
  if (const json::value* data = member(*o, "ImageData")) {
    if (!data->is_string()) return std::unexpected(invalid("ImageData is not a string"));
    auto bytes = platform::json::DecodeBase64(data->get_string());
    if (!bytes) return std::unexpected(invalid("ImageData is not base64"));
    if (static_cast<std::int64_t>(bytes->size()) != icon.Bytes) {
      return std::unexpected(invalid("ImageData does not hold \"bytes\" bytes"));
    }
    icon.ImageData = std::make_shared<const std::string>(std::move(*bytes));
  }
  return icon;
}

// The candidates as resultJSON writes them: a list of objects of exactly "url" and "reason".
std::expected<std::vector<CandidateOutcome>, platform::Error> candidatesFromJSON(
    const json::value& v) {
  const json::array* list = v.if_array();
  if (list == nullptr) return std::unexpected(invalid("Candidates is not a list"));
  std::vector<CandidateOutcome> out;
  out.reserve(list->size());
  for (const json::value& entry : *list) {
    const json::object* o = entry.if_object();
    const json::value* url = o == nullptr ? nullptr : member(*o, "url");
    const json::value* reason = o == nullptr ? nullptr : member(*o, "reason");
    if (o == nullptr || o->size() != 2 || url == nullptr || reason == nullptr ||
        !url->is_string() || !reason->is_string()) {
      return std::unexpected(invalid("a candidate is not an object of \"url\" and \"reason\""));
    }
    out.push_back({std::string(url->get_string()), std::string(reason->get_string())});
  }
  return out;
}

}  // namespace

std::expected<result, platform::Error> resultFromJSON(std::string_view text) {
  boost::system::error_code ec;
  json::value v = json::parse(json::string_view(text.data(), text.size()), ec);
  if (ec) return std::unexpected(invalid("not JSON: " + ec.message()));
  const json::object* o = v.if_object();
  const json::value* candidates = o == nullptr ? nullptr : member(*o, "Candidates");
  if (o == nullptr || o->size() != (candidates == nullptr ? 2u : 3u)) {
    return std::unexpected(invalid("not an object of \"Icons\" and \"Error\""));
  }
  const json::value* icons = member(*o, "Icons");
  const json::value* error = member(*o, "Error");
  if (icons == nullptr || error == nullptr || !(icons->is_array() || icons->is_null()) ||
      !error->is_string()) {
    return std::unexpected(invalid("not an object of \"Icons\" and \"Error\""));
  }
  if (!error->get_string().empty()) return std::unexpected(invalid("a failure was stored"));
  result r;
  if (icons->is_array()) {
    for (const json::value& icon : icons->get_array()) {
      auto got = iconFromJSON(icon);
      if (!got) return std::unexpected(got.error());
      r.Icons.push_back(std::move(*got));
    }
  }
  if (candidates != nullptr) {
    auto got = candidatesFromJSON(*candidates);
    if (!got) return std::unexpected(got.error());
    r.Candidates = std::move(*got);
  }
  return r;
}

}  // namespace tessaron
