#include "support/tls_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/files.h"

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

void writeFile(const std::string& path, const std::string& text) {
  if (!WriteFile(path, text)) throw std::runtime_error("cannot write " + path);
}

// Starts `args` (found on PATH) with standard output and error going to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child: descriptor 1 must be the log before 2 is made a
  // copy of it. O_APPEND lets several commands add to one log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  return pid;
}

// Runs `args` to its end; throws with its output unless it exits with status 0.
void run(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = spawn(args, log);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " " + args[1] + " failed: " + ReadFile(log));
  }
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, or the loop would find it forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

bool accepts(const std::string& address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

// An openssl configuration: the request's subject, and the extensions of the section `name`.
std::string opensslConfig(const std::string& commonName, const std::string& name,
                          const std::string& extensions) {
  return "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + commonName + "\n[" + name +
         "]\n" + extensions;
}

std::string serverExtensions(const std::vector<std::string>& names) {
  return "basicConstraints = critical, CA:FALSE\n"
         "keyUsage = critical, digitalSignature\n"
         "extendedKeyUsage = serverAuth\n"
         "subjectAltName = " +
         join(names, ", ") + "\n";
}

// -nodes leaves the key without a passphrase, which neither openssl nor nginx could ask a test
// for.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                          "-nodes"};

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
  const std::string d = dir_.path().string();
  writeFile(d + "/root.cnf", opensslConfig("Fixture Test Root", "root",
                                           "basicConstraints = critical, CA:TRUE\n"
                                           "keyUsage = critical, keyCertSign, cRLSign\n"
                                           "subjectKeyIdentifier = hash\n"));
  root_ = {d + "/root.pem", d + "/root.key"};
  std::vector<std::string> args = {"openssl", "req", "-x509", "-new"};
  args.insert(args.end(), kNewKey.begin(), kNewKey.end());
  args.insert(args.end(), {"-keyout", root_.keyFile, "-out", root_.certFile, "-days", "7",
                           "-config", d + "/root.cnf", "-extensions", "root"});
  run(args, d + "/openssl.log");
}

Certificate TestCertificateAuthority::Issue(const std::string& label,
                                            const std::vector<std::string>& names) const {
  const std::string base = dir_.path().string() + "/" + label;
  writeFile(base + ".cnf", opensslConfig(label, "server", serverExtensions(names)));
  Certificate c{base + ".pem", base + ".key"};
  std::vector<std::string> request = {"openssl", "req", "-new"};
  request.insert(request.end(), kNewKey.begin(), kNewKey.end());
  request.insert(request.end(),
                 {"-keyout", c.keyFile, "-out", base + ".csr", "-config", base + ".cnf"});
  run(request, base + ".log");
  run({"openssl",      "x509",
       "-req",         "-in",
       base + ".csr",  "-CA",
       root_.certFile, "-CAkey",
       root_.keyFile,  "-CAcreateserial",
       "-CAserial",    dir_.path().string() + "/root.srl",
       "-days",        "7",
       "-extfile",     base + ".cnf",
       "-extensions",  "server",
       "-out",         c.certFile},
      base + ".log");
  return c;
}

Certificate TestCertificateAuthority::SelfSigned(const std::string& label,
                                                 const std::vector<std::string>& names) const {
  const std::string base = dir_.path().string() + "/" + label;
  writeFile(base + ".cnf", opensslConfig(label, "server", serverExtensions(names)));
  Certificate c{base + ".pem", base + ".key"};
  std::vector<std::string> args = {"openssl", "req", "-x509", "-new"};
  args.insert(args.end(), kNewKey.begin(), kNewKey.end());
  args.insert(args.end(), {"-keyout", c.keyFile, "-out", c.certFile, "-days", "7", "-config",
                           base + ".cnf", "-extensions", "server"});
  run(args, base + ".log");
  return c;
}

TlsFront::TlsFront(std::vector<Listener> listeners) : listeners_(std::move(listeners)) { Start(); }

void TlsFront::Start() {
  const std::string d = dir_.path().string();
  // Replies pass as the origin sends them (no buffering): delays and sizes stay the origin's.
  std::string conf = R"(worker_processes 1;
daemon off;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log warn;
events { worker_connections 1024; }
http {
  log_format conn '$connection $server_protocol $status $request_uri';
  client_body_temp_path @DIR@/body;
  proxy_temp_path @DIR@/proxy;
  fastcgi_temp_path @DIR@/fastcgi;
  uwsgi_temp_path @DIR@/uwsgi;
  scgi_temp_path @DIR@/scgi;
  keepalive_timeout 60s;
  proxy_http_version 1.1;
  proxy_set_header Connection "";
  proxy_set_header Host $http_host;
  proxy_buffering off;
  proxy_read_timeout 60s;
)";
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    const Listener& l = listeners_[i];
    // nginx cannot report a port of its choice: it gets one that no other test can take.
    ports_.emplace_back();
    std::string server = R"(  upstream origin@N@ { server @UPSTREAM@; keepalive 32; }
  server {
    listen @ADDRESS@:@PORT@ ssl http2;
    ssl_certificate @CERT@;
    ssl_certificate_key @KEY@;
    access_log @DIR@/access@N@.log conn;
    location / { proxy_pass http://origin@N@; }
  }
)";
    replaceAll(server, "@N@", std::to_string(i));
    replaceAll(server, "@UPSTREAM@", l.upstream);
    replaceAll(server, "@ADDRESS@", l.address);
    replaceAll(server, "@PORT@", std::to_string(ports_.back().port()));
    replaceAll(server, "@CERT@", l.certificate.certFile);
    replaceAll(server, "@KEY@", l.certificate.keyFile);
    conf += server;
  }
  conf += "}\n";
  replaceAll(conf, "@DIR@", d);
  writeFile(d + "/nginx.conf", conf);
  pid_ = spawn({"nginx", "-p", d + "/", "-c", d + "/nginx.conf", "-e", d + "/error.log"},
               d + "/nginx.out");
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool ready = true;
    for (std::size_t i = 0; i < listeners_.size() && ready; ++i) {
      ready = accepts(listeners_[i].address, ports_[i].port());
    }
    if (ready) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_ || Clock::now() > deadline) {
      if (::kill(pid_, SIGKILL) == 0) waitpid(pid_, &status, 0);
      pid_ = -1;
      throw std::runtime_error("nginx did not start: " + ReadFile(d + "/nginx.out") +
                               ReadFile(d + "/error.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TlsFront::~TlsFront() {
  // kill() with -1 would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // nginx must be gone before `dir_` is removed, which happens after this body. SIGTERM gets 10
  // seconds, then SIGKILL ends it.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string TlsFront::Origin(std::size_t listener) const {
  return "https://" + listeners_.at(listener).address + ":" + std::to_string(port(listener));
}

std::vector<std::string> TlsFront::Requests(std::size_t listener) const {
  std::ifstream log(dir_.path().string() + "/access" + std::to_string(listener) + ".log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

int TlsFront::Connections(std::size_t listener) const {
  std::set<std::string> seen;
  // The text before the first space is the connection number: lines starting with 3, 3 and 5 count
  // as 2. A connection without a logged request is not counted.
  for (const auto& line : Requests(listener)) seen.insert(line.substr(0, line.find(' ')));
  return static_cast<int>(seen.size());
}

bool TlsFront::WaitForRequests(std::size_t count, std::size_t listener) const {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // `count` is a total since nginx started, not a number of further requests: the log is never
  // cut.
  while (Requests(listener).size() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

SilentListener::SilentListener(const std::string& address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(fd_, 128) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  port_ = ntohs(sa.sin_port);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace test_support
