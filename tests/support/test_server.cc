/*
 * Runs a real server on a loopback port for as long as the object lives. The constructor listens
 * first, then reads the port, sets the failure callback, starts the server and only then launches
 * the threads that run its io_context.
 */
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/server.h"

namespace test_support {

struct TestServer::Impl {
  boost::asio::io_context io;
  std::optional<platform::http::Server> server;  // destroyed before `io`
  std::vector<std::thread> threads;
};

TestServer::TestServer(platform::http::Handler handler, int threads,
                       platform::http::Timeouts timeouts)
    : impl_(std::make_unique<Impl>()) {
  impl_->server.emplace(impl_->io, std::move(handler), timeouts);
  if (auto listening = impl_->server->Listen("127.0.0.1", "0"); !listening) {
    ADD_FAILURE() << "test server cannot listen: " << listening.error().message();
    // No thread exists yet at this point, so the destructor has nothing to join.
    return;
  }
  port_ = impl_->server->port();
  impl_->server->OnFailure(
      [](platform::Error e) { ADD_FAILURE() << "test server failed: " << e.message(); });
  impl_->server->Start();
  // A thread count of zero or less still gives one thread, since otherwise nothing would run the
  // io_context.
  for (int i = 0; i < std::max(1, threads); ++i) {
    impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
  }
}

TestServer::~TestServer() {
  // The order matters: stopping makes each run() return, joining waits for handlers still
  // executing, and only then is the server they use destroyed.
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->server.reset();
}

platform::http::Server& TestServer::server() { return *impl_->server; }

std::string TestServer::Url(std::string_view path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path_and_query);
}

}  // namespace test_support
