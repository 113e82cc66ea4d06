#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "tessaron/model/icon.h"

namespace tessaron {

class Fetcher;

// At most this many downloads of one discovery run at the same time; the rest start, in list
// order, as earlier ones finish. Real pages declare a few dozen icons at most, so they are all
// in flight at once; a page that declares thousands cannot hold thousands of sockets, transfers
// and bodies.
inline constexpr std::size_t kMaxDownloadsInFlight = 256;

// The image bytes one discovery holds at once, summed over its downloads as they arrive. A
// download whose body would take the sum past this fails at once ("too many image bytes") and
// its bytes are dropped; real sites stay far below it.
inline constexpr std::int64_t kMaxKeptImageBytes = std::int64_t{64} << 20;

// A new bound of kMaxKeptImageBytes for the downloads of one discovery.
std::shared_ptr<platform::budget::ByteBudget> discoveryImageBudget();

// One candidate's download: the icon as fetchIconDetails makes it and, when it failed, why
// (one of drop_reason, "" on success), and what its kept bytes hold of the byte budgets.
struct DownloadedCandidate {
  Icon icon;
  std::string reason;
  std::shared_ptr<platform::budget::Charge> held;
};

// fetchIconDetails, with the reason of a failure; the body counts against `bodyBudget` when one
// is given.
boost::asio::awaitable<DownloadedCandidate> downloadCandidate(
    std::shared_ptr<const Fetcher> fetcher, std::string url, bool discardImageBytes = false,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr);

// fetchAllIcons, with the reason of each failure: one entry per URL, in order of completion.
// The downloads share one discoveryImageBudget: one that would pass it fails with "too many
// image bytes". The kept icons' bytes count against the budgets as long as the entries hold
// them.
boost::asio::awaitable<std::vector<DownloadedCandidate>> fetchAllCandidates(
    std::shared_ptr<const Fetcher> fetcher, std::vector<std::string> urls,
    bool discardImageBytes = false);

// Downloads `url` through `fetcher` and measures the body with measureImage. On success the
// icon carries format, dimensions, the byte count, sha1Sum and, unless `discardImageBytes`, the
// bytes. The status code is not looked at. Failures (request, body read, unknown format as
// "tessaron: unknown image format: <why>") are recorded in the icon's Error; the rest then
// stays empty.
boost::asio::awaitable<Icon> fetchIconDetails(std::shared_ptr<const Fetcher> fetcher,
                                              std::string url, bool discardImageBytes = false);

// Runs fetchIconDetails for every URL concurrently on the caller's executor (at most
// kMaxDownloadsInFlight at once) and returns one icon per URL, in order of completion. Never
// fails: each candidate's failure is in its icon.
boost::asio::awaitable<std::vector<Icon>> fetchAllIcons(std::shared_ptr<const Fetcher> fetcher,
                                                        std::vector<std::string> urls,
                                                        bool discardImageBytes = false);

}  // namespace tessaron
