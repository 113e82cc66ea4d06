#pragma once

// A fixture site for the end-to-end tests: a fixture Server on a loopback address whose
// answers come from a table of files by request target (404 for anything else) or from a
// function, which counts what it was asked and can hold answers back until released.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/fixture_server.h"

namespace test_support {

class Site {
 public:
  using FileMap = std::map<std::string, Reply>;
  // The answer to `request`; `site` gives its own port and URLs for pages that link to it.
  // Runs on the server's thread.
  using Pages = std::function<Reply(const Site& site, const Request& request)>;

  // Answers each target of `files` with its reply, anything else with 404 "no such file".
  explicit Site(FileMap files, std::string address = "127.0.0.1");
  // Answers every request with `pages(*this, request)`.
  template <typename F>
  requires std::is_invocable_r_v<Reply, F&, const Site&, const Request&>
  explicit Site(F pages, std::string address = "127.0.0.1")
      : Site(Pages(std::move(pages)), std::move(address), 0) {}
  // Releases held answers first: a held answer must not keep the server's thread from stopping.
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  std::uint16_t port() const { return server_.port(); }
  // "address:port", as a client names the site.
  std::string Host() const;
  // "http://address:port"
  std::string Origin() const { return server_.Origin(); }
  // Origin() followed by `path`.
  std::string Url(std::string_view path) const { return Origin() + std::string(path); }

  // Requests received so far, in order, and how many there were in all and for `target`.
  std::vector<Request> Received() const { return server_.Requests(); }
  std::size_t Requests() const { return Received().size(); }
  std::size_t RequestsFor(std::string_view target) const;

  // From now on, answers to requests for which `which` holds wait until Release (20 seconds at
  // most each). By default the home page "/" is held.
  void Hold(std::function<bool(const Request&)> which = IsHomePage);
  void Release();

  static bool IsHomePage(const Request& r) { return r.target == "/"; }

 private:
  Site(Pages pages, std::string address, int);
  Reply Answer(const Request& r);

  Pages pages_;
  std::mutex mu_;
  std::condition_variable released_;
  std::function<bool(const Request&)> held_;
  Server server_;  // last: its thread stops before the members above go
};

// A 200 answer with `body` as `type`.
inline Reply File(std::string body, std::string type = "application/octet-stream") {
  return Reply{200, {{"Content-Type", std::move(type)}}, std::move(body)};
}

}  // namespace test_support
