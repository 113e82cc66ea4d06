#include "tessaron/fetch/outcome.h"

#include "platform/budget/byte_budget.h"

namespace tessaron {

const platform::ErrorKind kFetchRefusedByGuard{"refused"};
const platform::ErrorKind kFetchBodyTooLarge{"too_large"};
const platform::ErrorKind kFetchTooManyRedirects{"too_many_redirects"};

std::string_view FetchOutcomeLabel(FetchOutcome outcome) {
  switch (outcome) {
    case FetchOutcome::kAnswered:
      return "answered";
    case FetchOutcome::kHttpError:
      return "http_error";
    case FetchOutcome::kTimeout:
      return "timeout";
    case FetchOutcome::kRefused:
      return "refused";
    case FetchOutcome::kTooLarge:
      return "too_large";
    case FetchOutcome::kConnectionFailed:
      return "connection_failed";
    case FetchOutcome::kTooManyRedirects:
      return "too_many_redirects";
    case FetchOutcome::kOverBudget:
      return "over_budget";
  }
  return "connection_failed";
}

FetchOutcome FetchOutcomeOf(int statusCode) {
  // The limit is inclusive: 399 still counts as answered, 400 is an HTTP error.
  return statusCode >= 400 ? FetchOutcome::kHttpError : FetchOutcome::kAnswered;
}

FetchOutcome FetchOutcomeOf(const platform::Error& error) {
  // A refusal that the client wrapped is still a refusal: the kind is looked for along the
  // whole chain of causes.
  if (error.Is(kFetchRefusedByGuard)) return FetchOutcome::kRefused;
  if (error.Is(kFetchTooManyRedirects)) return FetchOutcome::kTooManyRedirects;
  if (error.Is(kFetchTimedOut)) return FetchOutcome::kTimeout;
  if (error.Is(kFetchBodyTooLarge)) return FetchOutcome::kTooLarge;
  if (error.Is(platform::budget::kNoRoom)) return FetchOutcome::kOverBudget;
  return FetchOutcome::kConnectionFailed;
}

}  // namespace tessaron
