#include "support/pelorid_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "support/wait.h"

namespace test_support {

PeloridProcess::PeloridProcess(std::map<std::string, std::string> env,
                               std::vector<std::string> args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(PELORID_BINARY)};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Killed with the test even when the test dies without its destructors (an abort, a
    // sanitizer's report), so that no service outlives it holding its port.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (const int null = open("/dev/null", O_RDONLY); null >= 0) {
      dup2(null, STDIN_FILENO);
      if (null != STDIN_FILENO) close(null);
    }
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    execve(PELORID_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  out_reader_ = std::thread([this, fd = out[0]] { Drain(fd, &out_); });
  err_reader_ = std::thread([this, fd = err[0]] { Drain(fd, &err_); });
}

PeloridProcess::~PeloridProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void PeloridProcess::Drain(int fd, std::string* sink) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard lock(mu_);
    sink->append(buf, static_cast<size_t>(n));
  }
  close(fd);
}

std::string PeloridProcess::out() const {
  std::lock_guard lock(mu_);
  return out_;
}

std::string PeloridProcess::err() const {
  std::lock_guard lock(mu_);
  return err_;
}

::testing::AssertionResult PeloridProcess::WaitForOutput(const std::string& text,
                                                         std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(text) != std::string::npos) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionFailure() << "no \"" << text << "\" in output:\n"
                                       << out() << "\nstderr:\n"
                                       << err();
}

std::optional<int> PeloridProcess::WaitForEnd(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      if (out_reader_.joinable()) out_reader_.join();
      if (err_reader_.joinable()) err_reader_.join();
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::optional<int> PeloridProcess::WaitForExit(std::chrono::milliseconds timeout) {
  std::optional<int> status = WaitForEnd(timeout);
  if (status && WIFEXITED(*status)) return WEXITSTATUS(*status);
  return std::nullopt;
}

std::optional<int> PeloridProcess::WaitForKillingSignal(std::chrono::milliseconds timeout) {
  std::optional<int> status = WaitForEnd(timeout);
  if (status && WIFSIGNALED(*status)) return WTERMSIG(*status);
  return std::nullopt;
}

void PeloridProcess::Signal(int signal) {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

::testing::AssertionResult WaitUntilListening(unsigned short port,
                                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionFailure() << "nothing listens on 127.0.0.1:" << port;
}

unsigned short ListeningPort(const std::string& out) {
  static constexpr std::string_view kLine = "Listening on ";
  const auto at = out.find(kLine);
  if (at == std::string::npos) return 0;
  const auto end = out.find('\n', at);
  if (end == std::string::npos) return 0;
  const auto colon = out.rfind(':', end);
  if (colon == std::string::npos || colon < at) return 0;
  unsigned port = 0;
  const char* first = out.data() + colon + 1;
  const char* last = out.data() + end;
  if (std::from_chars(first, last, port).ptr != last || port > 65535) return 0;
  return static_cast<unsigned short>(port);
}

RunningPelorid::RunningPelorid(std::map<std::string, std::string> env, unsigned short at)
    : port(at) {
  env.emplace("PORT", std::to_string(at));
  env.emplace("ADDRESS", "127.0.0.1");
  // Tests run side by side: one render helper per core in each instance would crowd the
  // machine, and two show every concurrency the pool has.
  env.emplace("RENDER_HELPERS", "2");
  process = std::make_unique<PeloridProcess>(std::move(env));
  // The line comes once the listener is bound and listening.
  EXPECT_TRUE(WaitUntil([&] { return (port = ListeningPort(process->out())) != 0; },
                        std::chrono::seconds(20)))
      << "no \"Listening on\" line in the output:\n"
      << process->out() << "\nstderr:\n"
      << process->err();
  if (at != 0) {
    EXPECT_EQ(port, at);
  }
}

}  // namespace test_support
