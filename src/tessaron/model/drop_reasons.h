#pragma once

#include <string_view>

namespace tessaron {

// Why a candidate of a discovery did not become an icon. The texts are part of the API
// ("dropped" of /allicons.json?explain=true) and stay as they are. The status of an HTTP error
// is written "http status 404" by dropReasonForBody (tessaron/pipeline/reason_for_drop.h).
namespace drop_reason {
inline constexpr std::string_view kTimeout = "timeout";
inline constexpr std::string_view kTooLarge = "too large";
inline constexpr std::string_view kRefused = "refused by address guard";
inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kConnectionFailed = "connection failed";
inline constexpr std::string_view kNotAnImage = "not an image";
inline constexpr std::string_view kUnrecognisedFormat = "unrecognised image format";
inline constexpr std::string_view kTooSmall = "too small";
inline constexpr std::string_view kTooManyImageBytes = "too many image bytes";
inline constexpr std::string_view kFormatNotRequested = "format not requested";
inline constexpr std::string_view kManifestUnreadable = "manifest unreadable";
}  // namespace drop_reason

}  // namespace tessaron
