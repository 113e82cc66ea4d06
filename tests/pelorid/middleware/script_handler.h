#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/handler.h"

namespace test_support {

// One action of a scripted handler: send `status` when it is non-zero, else write `body`.
struct Step {
  int status = 0;
  std::string body;
};

inline boost::asio::awaitable<void> runScript(std::vector<Step> steps, bool abort, bool fail,
                                              int* calls, platform::http::ResponseWriter& w,
                                              platform::http::Request&) {
  if (calls) ++*calls;
  for (const auto& s : steps) {
    if (s.status != 0) {
      w.WriteHeader(s.status);
    } else {
      (void)w.Write(s.body);
    }
  }
  if (abort) w.Abort();
  if (fail) throw std::runtime_error("handler failed");
  co_return;
}

// A handler that performs `steps`, then aborts or throws when asked, counting its calls in
// `*calls` when given.
inline platform::http::Handler scripted(std::vector<Step> steps, int* calls = nullptr,
                                        bool abort = false, bool fail = false) {
  return
      [steps, abort, fail, calls](platform::http::ResponseWriter& w, platform::http::Request& r) {
        return runScript(steps, abort, fail, calls, w, r);
      };
}

}  // namespace test_support
