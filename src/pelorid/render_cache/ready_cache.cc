#include "pelorid/render_cache/ready_cache.h"

#include <utility>

namespace pelorid {
namespace {

// What an entry costs beyond its strings: the map and recency list nodes, the shared answer
// and its control block.
constexpr std::int64_t kEntryOverhead = 256;

}  // namespace

ReadyIconCache::ReadyIconCache(std::int64_t maxBytes)
    : group_("ready icons", maxBytes, [](Make make, std::string) { return make(); }) {}

boost::asio::awaitable<ReadyIconCache::Result> ReadyIconCache::Get(std::string key, Make make) {
  // g++ 12 may destroy argument temporaries of a co_await expression twice: the awaitable is
  // made first, then awaited.
  auto got = group_.Get(std::move(key), std::move(make));
  co_return co_await std::move(got);
}

platform::cache::Sized<ReadyAnswer> ReadyIconCache::Entry(ReadyAnswer answer, bool keep) {
  const auto size = static_cast<std::int64_t>(answer.body.size() + answer.contentType.size() +
                                              answer.etag.size()) +
                    kEntryOverhead;
  return {std::make_shared<const ReadyAnswer>(std::move(answer)), size, keep};
}

}  // namespace pelorid
