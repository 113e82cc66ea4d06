#pragma once

#include <array>
#include <string_view>

#include "platform/curl/errors.h"
#include "platform/error/error.h"

namespace tessaron {

// How one outgoing fetch ended: the exchange (Get) and, when it answered, the read of the body
// (GetBodyBytes). The label texts are stable: metrics and per-candidate reports show them.
enum class FetchOutcome {
  kAnswered,   // a final response below 400, its body read under the cap
  kHttpError,  // a final response of status 400 or more
  kTimeout,    // the client's time limit ran out (connecting, waiting or reading)
  kRefused,    // the address guard refused the host, a redirect target or the dialled address
  kTooLarge,   // the body reached the size cap
  // Any other failure: name lookup, connecting, TLS, a reset, a URL that cannot be sent.
  kConnectionFailed,
  kTooManyRedirects,  // the redirect limit was reached
  // The body found no room in a byte budget: the memory of all bodies in flight, or one
  // discovery's bound on its images.
  kOverBudget,
};

inline constexpr std::array<FetchOutcome, 8> kFetchOutcomes = {
    FetchOutcome::kAnswered,         FetchOutcome::kHttpError,  FetchOutcome::kTimeout,
    FetchOutcome::kRefused,          FetchOutcome::kTooLarge,   FetchOutcome::kConnectionFailed,
    FetchOutcome::kTooManyRedirects, FetchOutcome::kOverBudget,
};

// "answered", "http_error", "timeout", "refused", "too_large", "connection_failed",
// "too_many_redirects", "over_budget".
std::string_view FetchOutcomeLabel(FetchOutcome outcome);

// The outcome of a fetch whose final response has status `statusCode` and whose body was read.
FetchOutcome FetchOutcomeOf(int statusCode);
// The outcome of a fetch that failed with `error`, as returned by Get or GetBodyBytes (wrapped
// or not).
FetchOutcome FetchOutcomeOf(const platform::Error& error);

// The kinds with which the fetch layer makes the errors that FetchOutcomeOf tells apart.
inline constexpr const platform::ErrorKind& kFetchTimedOut = platform::curl::kTimedOut;
extern const platform::ErrorKind kFetchRefusedByGuard;
extern const platform::ErrorKind kFetchBodyTooLarge;
extern const platform::ErrorKind kFetchTooManyRedirects;

}  // namespace tessaron
