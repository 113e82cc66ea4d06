#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaron/icon.h"

namespace tessaron {

class Tessaron;

// At most this many downloads of one discovery run at the same time; the rest start, in list
// order, as earlier ones finish. Real pages declare a few dozen icons at most, so they are all
// in flight at once; a page that declares thousands cannot hold thousands of sockets, transfers
// and bodies.
inline constexpr std::size_t kMaxDownloadsInFlight = 256;

// The image bytes one discovery keeps, summed over its icons. An icon that arrives after the
// sum has reached this is recorded as failed and its bytes are dropped; real sites stay far
// below it.
inline constexpr std::int64_t kMaxKeptImageBytes = std::int64_t{64} << 20;

// One candidate's download: the icon as fetchIconDetails makes it and, when it failed, why
// (one of drop_reason, "" on success).
struct DownloadedCandidate {
  Icon icon;
  std::string reason;
};

// fetchIconDetails, with the reason of a failure. `t` must outlive the returned coroutine.
boost::asio::awaitable<DownloadedCandidate> downloadCandidate(const Tessaron& t, std::string url);

// fetchAllIcons, with the reason of each failure: one entry per URL, in order of completion.
// An icon past the byte budget fails with "too many image bytes". `t` must outlive the
// returned coroutine.
boost::asio::awaitable<std::vector<DownloadedCandidate>> fetchAllCandidates(
    const Tessaron& t, std::vector<std::string> urls);

// Downloads `url` through t's client and measures the body with measureImage. On success the
// icon carries format, dimensions, the byte count, sha1Sum and, unless t discards them, the
// bytes. The status code is not looked at. Failures (request, body read, unknown format as
// "tessaron: unknown image format: <why>") are recorded in the icon's Error; the rest then
// stays empty. `t` must outlive the returned coroutine.
boost::asio::awaitable<Icon> fetchIconDetails(const Tessaron& t, std::string url);

// Runs fetchIconDetails for every URL concurrently on the caller's executor (at most
// kMaxDownloadsInFlight at once) and returns one icon per URL, in order of completion. Never
// fails: each candidate's failure is in its icon. `t` must outlive the returned coroutine.
boost::asio::awaitable<std::vector<Icon>> fetchAllIcons(const Tessaron& t,
                                                        std::vector<std::string> urls);

}  // namespace tessaron
