#pragma once

// Whole fixture web sites for the pipeline tests: any number of host names served by one real
// HTTP server on 127.0.0.1, and a Tessaron whose client reaches exactly those names there (its
// host check resolves them to 127.0.0.1, libcurl dials them there, and the address policy
// allows 127.0.0.1 alone).

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/run_sync.h"
#include "support/test_server.h"
#include "tessaron/tessaron.h"

namespace test_support {

struct SiteReply {
  int status = 200;
  std::string contentType = "application/octet-stream";
  // "{PORT}" in the body is replaced by the server's port, so pages can link across hosts.
  std::string body;
  // Before the status line.
  std::chrono::milliseconds delay{0};
  // Answer only once this many requests of the whole site have arrived (503 "late" after
  // 4 seconds): every request that holds here was in flight at the same time.
  int waitForRequests = 0;
  // Sent as "Location" when not empty ("{PORT}" replaced as in the body).
  std::string location{};
};

struct Route {
  std::string host;  // without port
  std::string path;
  SiteReply reply;
};

class FixtureSites {
 public:
  // Serves `routes`; any other host or path gets 404 with a small HTML page.
  explicit FixtureSites(std::vector<Route> routes);
  ~FixtureSites();

  // "http://host:PORT" followed by `path`.
  std::string Url(const std::string& host, const std::string& path) const;
  // A Tessaron reaching every host of the routes, with `timeout` as the client's limit. The
  // fetch log goes nowhere.
  // `more` is applied after the fixture's own options.
  std::shared_ptr<const tessaron::Tessaron> NewTessaron(
      std::chrono::milliseconds timeout = std::chrono::seconds(5),
      tessaron::Options more = {}) const;

  // Requests received so far, and the most that were being answered at the same time.
  int Requests() const;
  int MaxInFlight() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<test_support::TestServer> server_;
};

// Registers "ico" with the image registry (harmless when done before).
void RegisterFormats();

}  // namespace test_support
