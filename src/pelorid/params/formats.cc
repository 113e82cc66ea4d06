#include "pelorid/params/formats.h"

#include "platform/text/split.h"

namespace pelorid {

std::vector<std::string> formatsFromRequest(const platform::http::Request& r) {
  std::string formats = r.FormValue("formats");
  if (formats.empty()) return {};
  return platform::text::Split(formats, ',');
}

}  // namespace pelorid
