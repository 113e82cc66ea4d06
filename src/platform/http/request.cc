#include "platform/http/request.h"

#include <algorithm>

#include "platform/http/form_internal.h"
#include "platform/text/percent.h"
#include "platform/text/split.h"

namespace platform::http {

namespace {

// Adds the pairs of `query` to `out`, as ParseQuery reads them.
void AppendQuery(std::string_view query, Values& out) {
  if (query.empty()) return;
  out.Reserve(static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1);
  for (std::string_view pair : text::SplitView(query, '&')) {
    // ";" once separated pairs too; a pair holding one is ambiguous, so it is dropped.
    if (pair.find(';') != std::string_view::npos) continue;
    if (pair.empty()) continue;
    std::string_view name = pair;
    std::string_view value;
    if (auto eq = pair.find('='); eq != std::string_view::npos) {
      name = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    auto decoded_name = QueryUnescape(name);
    if (!decoded_name) continue;
    auto decoded_value = QueryUnescape(value);
    if (!decoded_value) continue;
    out.Add(std::move(*decoded_name), std::move(*decoded_value));
  }
}

// Adds the fields of a url-encoded or multipart body. A body of another type, or a multipart
// body that does not parse, adds nothing.
void AddBodyFields(const Request& r, Values& out) {
  std::string content_type = r.header.Get("Content-Type");
  // A request without a type is taken as opaque bytes.
  if (content_type.empty()) content_type = "application/octet-stream";
  internal::MediaType media = internal::ParseMediaType(content_type);
  if (media.type == "application/x-www-form-urlencoded") {
    AppendQuery(r.body, out);
    return;
  }
  if (media.type == "multipart/form-data" && media.paramsValid) {
    const std::string* boundary = media.Param("boundary");
    if (boundary == nullptr) return;
    if (auto fields = internal::ParseMultipartForm(r.body, *boundary)) {
      for (const auto& [name, value] : fields->pairs()) out.Add(name, value);
    }
  }
}

}  // namespace

std::string Values::Get(std::string_view name) const {
  for (const auto& [key, value] : pairs_) {
    if (key == name) return value;
  }
  return {};
}

std::vector<std::string> Values::All(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : pairs_) {
    if (key == name) out.push_back(value);
  }
  return out;
}

bool Values::Has(std::string_view name) const {
  for (const auto& pair : pairs_) {
    if (pair.first == name) return true;
  }
  return false;
}

void Values::Add(std::string name, std::string value) {
  pairs_.emplace_back(std::move(name), std::move(value));
}

Values ParseQuery(std::string_view query) {
  Values out;
  AppendQuery(query, out);
  return out;
}

std::optional<std::string> PathUnescape(std::string_view s) {
  return text::PercentDecode(s, text::PlusMeans::kPlus);
}

std::optional<std::string> QueryUnescape(std::string_view s) {
  return text::PercentDecode(s, text::PlusMeans::kSpace);
}

std::string Request::FormValue(std::string_view name) const { return Form().Get(name); }

const Values& Request::Form() const {
  if (!form_) {
    Values values;
    if (method == "POST" || method == "PUT" || method == "PATCH") AddBodyFields(*this, values);
    AppendQuery(rawQuery, values);
    form_ = std::move(values);
  }
  return *form_;
}

}  // namespace platform::http
