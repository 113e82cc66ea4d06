#include "support/redis_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/wait.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Nested arrays are flattened by the recursion: 1, nil and an inner array of 2 and 3 give "1",
// "(nil)", "2" and "3" on four lines.
std::string text(const redisReply& r) {
  switch (r.type) {
    case REDIS_REPLY_INTEGER:
      return std::to_string(r.integer);
    case REDIS_REPLY_NIL:
      return "(nil)";
    case REDIS_REPLY_ARRAY: {
      std::string out;
      for (size_t i = 0; i < r.elements; ++i) {
        if (i > 0) out += "\n";
        out += text(*r.element[i]);
      }
      return out;
    }
    default:
      // Strings, statuses and errors carry their text here; the length keeps embedded zero bytes.
      return std::string(r.str, r.len);
  }
}

}  // namespace

RedisServer::RedisServer(std::vector<std::string> args) : args_(std::move(args)) {
  EXPECT_TRUE(Start());
}

RedisServer::~RedisServer() { Stop(); }

std::string RedisServer::URL() const { return "redis://127.0.0.1:" + std::to_string(port()); }

void RedisServer::Stop() {
  // Makes a repeated Stop harmless, and keeps kill from getting -1, which would signal every
  // process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Reaps the child, so no zombie is left and the process is gone before a restart binds its port.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

::testing::AssertionResult RedisServer::Start() {
  Stop();
  std::vector<std::string> argv = {"redis-server",
                                   "--port",
                                   std::to_string(port()),
                                   "--bind",
                                   "127.0.0.1",
                                   "--dir",
                                   dir_.path().string(),
                                   "--save",
                                   "",
                                   "--appendonly",
                                   "no",
                                   "--logfile",
                                   (dir_.path() / "redis.log").string(),
                                   "--daemonize",
                                   "no"};
  argv.insert(argv.end(), args_.begin(), args_.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Killed with the test even when the test dies without its destructors (an abort, a
    // sanitizer's report): a server left running would also keep the test's output pipes open,
    // and ctest waits for them to close.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Its log goes to its log file; the test's standard streams stay the test's alone.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO), dup2(null, STDOUT_FILENO), dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) close(null);
    }
    execvp("redis-server", raw.data());
    _exit(127);
  }
  if (WaitUntil([this] { return Command({"PING"}) == "PONG"; }, 10s)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "redis-server did not answer on port " << port();
}

std::string RedisServer::Command(const std::vector<std::string>& args) const {
  timeval timeout{5, 0};
  std::unique_ptr<redisContext, decltype(&redisFree)> c(
      redisConnectWithTimeout("127.0.0.1", port(), timeout), &redisFree);
  if (!c || c->err != 0) return "(no connection)";
  redisSetTimeout(c.get(), timeout);
  const auto run = [&](const std::vector<std::string>& command) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& a : command) argv.push_back(a.data()), lengths.push_back(a.size());
    std::unique_ptr<redisReply, decltype(&freeReplyObject)> reply(
        static_cast<redisReply*>(redisCommandArgv(c.get(), static_cast<int>(command.size()),
                                                  argv.data(), lengths.data())),
        &freeReplyObject);
    return reply ? text(*reply) : std::string("(no connection)");
  };
  for (size_t i = 0; i + 1 < args_.size(); ++i) {
    if (args_[i] == "--requirepass") run({"AUTH", args_[i + 1]});
  }
  return run(args);
}

}  // namespace test_support
