#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/cache/group.h"
#include "platform/error/error.h"

namespace pelorid {

// One answer of "/icon" with "output": an image of exactly the requested size (status 200), or
// 204 when nothing could be drawn and letter icons are off.
struct ReadyAnswer {
  int status = 200;
  std::string body;
  std::string contentType;  // of the body; empty for 204
  std::string etag;         // strong, of the body alone; empty for 204
  // The lifetime the answer announces in "Cache-Control".
  std::chrono::nanoseconds maxAge{};
};

// Ready-made answers by a key the caller makes of everything that changes the image, bounded
// in bytes (each entry counts its key, body, type, tag and a fixed overhead), the least
// recently used dropped first. Concurrent misses for one key share one making of the answer
// and its outcome; errors, and answers made with `keep` false, are never stored. Safe for
// concurrent use.
class ReadyIconCache {
 public:
  using Made = std::expected<platform::cache::Sized<ReadyAnswer>, platform::Error>;
  // Makes the answer of a missed key: the first caller's, called at once within that caller's
  // Get, which it may read its request in.
  using Make = std::function<boost::asio::awaitable<Made>()>;
  using Result = std::expected<std::shared_ptr<const ReadyAnswer>, platform::Error>;

  // Keeps at most `maxBytes` (nothing at 0 or less; concurrent misses still share one making).
  explicit ReadyIconCache(std::int64_t maxBytes);
  ReadyIconCache(const ReadyIconCache&) = delete;
  ReadyIconCache& operator=(const ReadyIconCache&) = delete;

  // The answer stored under `key`, or the one being made for it, or the outcome of `make`.
  // Resumes on the caller's executor; the cache must outlive the returned coroutine.
  boost::asio::awaitable<Result> Get(std::string key, Make make);

  // `answer` in the form `make` returns, counting what the entry costs; kept unless `keep` is
  // false.
  static platform::cache::Sized<ReadyAnswer> Entry(ReadyAnswer answer, bool keep = true);

  // bytes, items, gets, hits and evictions so far.
  platform::cache::Stats Stats() const { return group_.CacheStats(); }

 private:
  platform::cache::Group<ReadyAnswer, Make> group_;
};

}  // namespace pelorid
