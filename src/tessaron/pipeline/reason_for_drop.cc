#include "tessaron/pipeline/reason_for_drop.h"

#include "platform/http/sniff.h"
#include "platform/text/ascii.h"
#include "tessaron/fetch/outcome.h"
#include "tessaron/model/drop_reasons.h"

namespace tessaron {
namespace {

// The media type of a Content-Type value: lower case, without parameters or blanks.
std::string mediaType(std::string_view contentType) {
  std::string type;
  for (char c : contentType.substr(0, contentType.find(';'))) {
    if (c == ' ' || c == '\t') continue;
    type += platform::text::AsciiLower(c);
  }
  return type;
}

}  // namespace

std::string dropReasonForFetch(const platform::Error& error) {
  switch (FetchOutcomeOf(error)) {
    case FetchOutcome::kTimeout:
      return std::string(drop_reason::kTimeout);
    case FetchOutcome::kTooLarge:
      return std::string(drop_reason::kTooLarge);
    case FetchOutcome::kRefused:
      return std::string(drop_reason::kRefused);
    case FetchOutcome::kTooManyRedirects:
      return std::string(drop_reason::kTooManyRedirects);
    case FetchOutcome::kOverBudget:
      return std::string(drop_reason::kTooManyImageBytes);
    case FetchOutcome::kAnswered:
    case FetchOutcome::kHttpError:
    case FetchOutcome::kConnectionFailed:
      break;
  }
  return std::string(drop_reason::kConnectionFailed);
}

std::string dropReasonForBody(int statusCode, std::string_view contentType, std::string_view body) {
  if (FetchOutcomeOf(statusCode) == FetchOutcome::kHttpError) {
    return "http status " + std::to_string(statusCode);
  }
  const std::string declared = mediaType(contentType);
  // A server that calls its answer a page, a script or a document means it; one that calls it
  // an image, or says nothing, is judged by the bytes.
  const bool declaredOther = !declared.empty() && !declared.starts_with("image/") &&
                             declared != "application/octet-stream";
  if (declaredOther || platform::http::DetectContentType(body).starts_with("text/")) {
    return std::string(drop_reason::kNotAnImage);
  }
  return std::string(drop_reason::kUnrecognisedFormat);
}

}  // namespace tessaron
