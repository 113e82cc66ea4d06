#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/request.h"

namespace platform::http::internal {

// A parsed Content-Type or Content-Disposition value.
struct MediaType {
  // Lower-case "type/subtype" (or a lone "type", as dispositions have); "" when malformed.
  std::string type;
  // Parameters with lower-case names, in order; empty when `paramsValid` is false.
  std::vector<std::pair<std::string, std::string>> params;
  bool paramsValid = true;

  // The value of parameter `name` (lower case), or nullptr.
  const std::string* Param(std::string_view name) const;
};

// Parses `type/subtype; name=value; name="quoted value"`. A malformed type gives an empty
// `type`; malformed parameters keep the type and clear `paramsValid`.
MediaType ParseMediaType(std::string_view value);

// The non-file fields of a multipart/form-data body with `boundary`, in order. Parts without a
// form name and file parts are skipped. Fails on a malformed body.
std::optional<Values> ParseMultipartForm(std::string_view body, std::string_view boundary);

}  // namespace platform::http::internal
