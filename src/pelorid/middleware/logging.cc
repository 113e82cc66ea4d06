#include "pelorid/middleware/logging.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace pelorid {
namespace {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

struct loggingState {
  platform::log::LineLogger* log;
  Handler next;
  // A loop that stopped before its turn ended left its lines held: the last request to let go
  // of the handler writes them.
  ~loggingState() { log->Flush(); }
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
  // The lines of the requests that one turn of the loop finishes go out together, in one write
  // after the turn's work: posted behind the completions the turn already has.
  if (s->log->Hold(line)) {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::post(executor, [s] { s->log->Flush(); });
  }
}

}  // namespace

void loggingWriter::WriteHeader(int code) {
  status = code;
  ResponseWriterWrapper::WriteHeader(code);
}

std::expected<std::size_t, std::error_code> loggingWriter::Write(std::string_view bytes) {
  // A body sent without WriteHeader implies 200; a status already noted, such as 404, stays.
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
