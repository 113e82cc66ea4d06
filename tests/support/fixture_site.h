#pragma once

// A fixture site for the end-to-end tests: fixed replies by request target on a loopback
// fixture server, 404 for anything else.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/fixture_server.h"

namespace test_support {

class Site {
 public:
  explicit Site(std::map<std::string, test_support::Reply> files)
      : server_([files = std::make_shared<const std::map<std::string, test_support::Reply>>(
                     std::move(files))](const test_support::Request& r) {
          const auto found = files->find(r.target);
          if (found != files->end()) return found->second;
          return test_support::Reply{404, {{"Content-Type", "text/plain"}}, "no such file"};
        }) {}

  std::string Host() const { return server_.address() + ":" + std::to_string(server_.port()); }
  std::string Url(std::string_view path) const { return server_.Origin() + std::string(path); }

 private:
  test_support::Server server_;
};

// A 200 answer with `body` as `type`.
inline test_support::Reply File(std::string body, std::string type = "application/octet-stream") {
  return test_support::Reply{200, {{"Content-Type", std::move(type)}}, std::move(body)};
}

}  // namespace test_support
