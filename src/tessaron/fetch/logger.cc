/*
 * Turns fetch results into single log lines through a LineLogger, which adds the prefix, date and
 * time. LogResponse picks one of two record forms, depending on whether an error was passed, and
 * LogError writes errors that belong to no exchange. Text taken from requests and errors goes
 * through EscapeUnprintable before it is formatted. Callers get the class only as a Logger, from
 * NewDefaultLogger.
 */
#include "tessaron/fetch/logger.h"

#include <cinttypes>
#include <string>
#include <utility>

#include "platform/log/line_logger.h"
#include "platform/strconv/strconv.h"
#include "tessaron/fetch/http_client.h"

namespace tessaron {

Logger::~Logger() = default;

namespace {

using platform::strconv::EscapeUnprintable;

class defaultLogger final : public Logger {
 public:
  explicit defaultLogger(int fd)
      : logger(fd, "http:  ",
               platform::log::LineLogger::kDate | platform::log::LineLogger::kTime |
                   platform::log::LineLogger::kMicroseconds) {}

  // URLs and error texts carry bytes chosen by remote sites (Location headers, host names in
  // resolver errors): escaped, so that each record stays one line.
  void LogError(const platform::Error& err) override {
    logger.Print("ERR: " + EscapeUnprintable(err.message()));
  }

  void LogResponse(const Request& request, const Response* response,
                   std::chrono::nanoseconds elapsed, const platform::Error* err) override {
    // Dividing as double keeps the fraction: 1,234,567 ns becomes 1.234567 and is printed as
    // 1.23ms.
    double ms = static_cast<double>(elapsed.count()) / 1000000.0;
    // The error alone selects this form, so a response passed along with it is ignored.
    if (err != nullptr) {
      logger.Printf("Error: %s %s %s %.2fms", EscapeUnprintable(request.Method()).c_str(),
                    EscapeUnprintable(request.Redacted()).c_str(),
                    EscapeUnprintable(err->message()).c_str(), ms);
      return;
    }
    // With neither a response nor an error the line still appears, with status 0 and length -1.
    logger.Printf("%s %s %d %.2fms %" PRId64, EscapeUnprintable(request.Method()).c_str(),
                  EscapeUnprintable(request.Redacted()).c_str(),
                  response != nullptr ? response->StatusCode : 0, ms,
                  response != nullptr ? response->ContentLength : std::int64_t{-1});
  }

 private:
  platform::log::LineLogger logger;
};

}  // namespace

std::shared_ptr<Logger> NewDefaultLogger(int fd) { return std::make_shared<defaultLogger>(fd); }

}  // namespace tessaron
