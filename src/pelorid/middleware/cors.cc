#include "pelorid/middleware/cors.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/list.h"
#include "platform/text/split.h"

namespace pelorid {
namespace {

using platform::http::Handler;
using platform::http::Request;
using platform::http::ResponseWriter;

constexpr std::string_view kVaryActual = "Origin";
// A preflight's answer also depends on the method and headers asked for, so caches must tell those
// apart too.
constexpr std::string_view kVaryPreflight =
    "Origin, Access-Control-Request-Method, Access-Control-Request-Headers";

// An origin pattern split at its first "*".
struct wildcard {
  // Both parts are lower case, because the constructor splits an already lowered pattern; match
  // expects a lowered origin as well.
  std::string prefix;
  std::string suffix;
  bool match(std::string_view origin) const {
    // The length test keeps prefix and suffix from sharing characters: "ab*ba" refuses "aba",
    // which starts with "ab" and ends with "ba" but has 3 characters where 4 are needed.
    return origin.size() >= prefix.size() + suffix.size() && origin.starts_with(prefix) &&
           origin.ends_with(suffix);
  }
};

class cors {
 public:
  cors(const CorsOptions& o, platform::log::LineLogger* debug, Handler next)
      : credentials_(o.allowCredentials), next_(std::move(next)) {
    allOrigins_ = o.allowedOrigins.empty();
    for (const auto& entry : o.allowedOrigins) {
      std::string origin = platform::text::AsciiLower(entry);
      if (origin == "*") {
        allOrigins_ = true;
        origins_.clear();
        wildcards_.clear();
        break;
      }
      if (size_t star = origin.find('*'); star != std::string::npos) {
        wildcards_.push_back(wildcard{origin.substr(0, star), origin.substr(star + 1)});
      } else {
        origins_.push_back(std::move(origin));
      }
    }
    methods_ = o.allowedMethods.empty() ? std::vector<std::string>{"GET", "POST", "HEAD"}
                                        : o.allowedMethods;
    if (o.allowedHeaders.empty()) {
      headers_ = {"accept", "content-type", "x-requested-with"};
    } else {
      allHeaders_ = platform::text::Contains(o.allowedHeaders, "*");
      for (const auto& h : o.allowedHeaders) headers_.push_back(platform::text::AsciiLower(h));
    }
    if (o.debug) {
      if (debug) {
        log_ = debug;
      } else {
        ownLog_ = std::make_unique<platform::log::LineLogger>(
            STDOUT_FILENO, "[cors] ",
            platform::log::LineLogger::kDate | platform::log::LineLogger::kTime);
        log_ = ownLog_.get();
      }
    }
  }

  const Handler& next() const { return next_; }

  // Adds the preflight answer's headers; the caller sends the status.
  void preflight(ResponseWriter& w, const Request& r) const {
    auto& h = w.header();
    // Added before the checks, so a refused preflight carries it too.
    h.Add("Vary", kVaryPreflight);
    std::string origin = r.header.Get("Origin");
    std::string method = r.header.Get("Access-Control-Request-Method");
    logf("preflight request: origin '", origin, "', method '", method, "'");
    // Each refusal logs its reason and leaves here, before any allow header is set; the status
    // sent is the same as for an allowed preflight.
    if (origin.empty()) return logf("  preflight refused: no origin");
    if (!originAllowed(origin)) return logf("  preflight refused: origin '", origin, "'");
    if (!methodAllowed(method)) return logf("  preflight refused: method '", method, "'");
    std::vector<std::string> requested = r.header.Values("Access-Control-Request-Headers");
    for (const auto& value : requested) {
      if (!headersAllowed(value)) return logf("  preflight refused: headers '", value, "'");
    }
    // The origin is echoed as the client sent it; lowering is for comparison only.
    h.Set("Access-Control-Allow-Origin", allOrigins_ ? "*" : origin);
    // Naming the one method asked for is enough; the list of allowed ones may be long.
    h.Set("Access-Control-Allow-Methods", method);
    bool first = true;
    for (const auto& value : requested) {
      if (value.empty()) continue;
      // The first non-empty value replaces whatever the header held and later ones are appended,
      // so the answer repeats the request's own lines.
      if (first)
        h.Set("Access-Control-Allow-Headers", value);
      else
        h.Add("Access-Control-Allow-Headers", value);
      first = false;
    }
    if (credentials_) h.Set("Access-Control-Allow-Credentials", "true");
    logf("  preflight allowed: origin '", h.Get("Access-Control-Allow-Origin"), "', method '",
         method, "'");
  }

  // Adds the headers of an actual request before it goes on.
  void actual(ResponseWriter& w, const Request& r) const {
    auto& h = w.header();
    h.Add("Vary", kVaryActual);
    std::string origin = r.header.Get("Origin");
    logf("actual request: origin '", origin, "', method '", r.method, "'");
    if (origin.empty()) return logf("  no CORS headers: no origin");
    if (!originAllowed(origin)) return logf("  no CORS headers: origin '", origin, "' refused");
    // Only preflights must name their method, but refusing others here lets the allowed
    // methods limit simple requests too.
    if (!methodAllowed(r.method)) {
      return logf("  no CORS headers: method '", r.method, "' refused");
    }
    h.Set("Access-Control-Allow-Origin", allOrigins_ ? "*" : origin);
    if (credentials_) h.Set("Access-Control-Allow-Credentials", "true");
    logf("  allowed: origin '", h.Get("Access-Control-Allow-Origin"), "'");
  }

 private:
  bool originAllowed(std::string_view origin) const {
    if (allOrigins_) return true;
    std::string o = platform::text::AsciiLower(origin);
    return platform::text::Contains(origins_, o) ||
           std::ranges::any_of(wildcards_, [&](const wildcard& w) { return w.match(o); });
  }

  bool methodAllowed(std::string_view method) const {
    // A preflight for a preflight is never needed, so OPTIONS always passes.
    if (method == "OPTIONS") return true;
    return platform::text::Contains(methods_, method);
  }

  // Every comma-separated name in `list` is allowed; empty elements are tolerated.
  bool headersAllowed(std::string_view list) const {
    if (allHeaders_) return true;
    for (std::string_view element : platform::text::SplitView(list, ',')) {
      std::string_view name = platform::text::TrimAsciiBlank(element);
      if (!name.empty() && !platform::text::Contains(headers_, platform::text::AsciiLower(name))) {
        return false;
      }
    }
    return true;
  }

  template <class... Parts>
  void logf(const Parts&... parts) const {
    // With debugging off no line is built, so the calls cost little.
    if (!log_) return;
    std::string line;
    (line.append(std::string_view(parts)), ...);
    log_->Print(line);
  }

  bool allOrigins_ = false;
  std::vector<std::string> origins_;
  std::vector<wildcard> wildcards_;
  std::vector<std::string> methods_;
  bool allHeaders_ = false;
  std::vector<std::string> headers_;
  bool credentials_;
  Handler next_;
  platform::log::LineLogger* log_ = nullptr;
  std::unique_ptr<platform::log::LineLogger> ownLog_;
};

// `c` is taken by value so that the policy and the next handler stay alive until the awaited call
// ends.
boost::asio::awaitable<void> serveCors(std::shared_ptr<const cors> c, ResponseWriter& w,
                                       Request& r) {
  // An OPTIONS request that names no method is no preflight and goes on to the wrapped handler.
  if (r.method == "OPTIONS" && !r.header.Get("Access-Control-Request-Method").empty()) {
    // Preflights stop here: handlers behind us need not understand them.
    c->preflight(w, r);
    w.WriteHeader(204);
    co_return;
  }
  // Must come before the wrapped handler runs, since that handler may send the headers.
  c->actual(w, r);
  co_await c->next()(w, r);
}

}  // namespace

Handler corsHandler(const CorsOptions& options, platform::log::LineLogger* debug, Handler next) {
  // Copies of the returned handler share this one state, which cannot itself be copied because it
  // holds a unique_ptr.
  auto state = std::make_shared<const cors>(options, debug, std::move(next));
  return [state](ResponseWriter& w, Request& r) { return serveCors(state, w, r); };
}

}  // namespace pelorid
