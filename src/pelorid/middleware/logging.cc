#include "pelorid/middleware/logging.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace pelorid {
namespace {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

// Request lines made during one turn of an event loop, written together at its end: one
// write for every request the turn finished rather than one each. Lines wait microseconds, and
// none is lost when the loop stops first: the last owner of the batch writes what is left.
class lineBatch {
 public:
  explicit lineBatch(platform::log::LineLogger& log) : log_(log) {}
  ~lineBatch() { Flush(); }
  lineBatch(const lineBatch&) = delete;
  lineBatch& operator=(const lineBatch&) = delete;

  // Adds the logger's line for `message`. True when the batch was empty: the caller then
  // arranges one `Flush` after the work at hand.
  bool Add(std::string_view message) {
    std::lock_guard lock(mu_);
    const bool first = pending_.empty();
    log_.AppendLine(pending_, message);
    return first;
  }

  void Flush() {
    std::string lines;
    {
      std::lock_guard lock(mu_);
      lines.swap(pending_);
    }
    if (!lines.empty()) log_.Write(lines);
  }

 private:
  platform::log::LineLogger& log_;
  std::mutex mu_;
  std::string pending_;
};

struct loggingState {
  platform::log::LineLogger* log;
  Handler next;
  mutable lineBatch batch{*log};
};

boost::asio::awaitable<void> serveLogged(std::shared_ptr<const loggingState> s, ResponseWriter& w,
                                         Request& r) {
  auto start = std::chrono::steady_clock::now();
  loggingWriter lw(w);
  co_await s->next(lw, r);
  if (w.aborted()) co_return;
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);

  // Built piece by piece rather than through printf: agent and referer go out unescaped and
  // may hold anything a header may, "%" included.
  // Milliseconds with two decimals, in integers: every request writes one.
  const long long hundredths = (elapsed.count() + 5000) / 10000;
  const int fraction = static_cast<int>(hundredths % 100);
  const char ms[] = {'.', static_cast<char>('0' + fraction / 10),
                     static_cast<char>('0' + fraction % 10), 'm', 's'};
  std::string line;
  line.reserve(r.method.size() + r.target.size() + 128);
  line += r.method;
  line += ' ';
  line += r.target;
  line += ' ';
  line += std::to_string(lw.status);
  line += " \"";
  line += r.header.Get("User-Agent");
  line += "\" ";
  line += r.header.Get("Referer");
  line += ' ';
  line += std::to_string(hundredths / 100);
  line.append(ms, sizeof ms);
  line += ' ';
  line += std::to_string(lw.length);
  if (s->batch.Add(line)) {
    // Posted behind the completions this turn already has, so it runs once they are done.
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::post(executor, [s] { s->batch.Flush(); });
  }
}

}  // namespace

void loggingWriter::WriteHeader(int code) {
  status = code;
  ResponseWriterWrapper::WriteHeader(code);
}

std::expected<std::size_t, std::error_code> loggingWriter::Write(std::string_view bytes) {
  if (status == 0) status = 200;
  auto n = ResponseWriterWrapper::Write(bytes);
  if (n) length += static_cast<std::int64_t>(*n);
  return n;
}

Handler newLoggingMux(platform::log::LineLogger& log, Handler next) {
  auto state = std::make_shared<const loggingState>(&log, std::move(next));
  return [state](ResponseWriter& w, Request& r) { return serveLogged(state, w, r); };
}

}  // namespace pelorid
