#include "nginx_front.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/pelorid_process.h"

namespace test_support {
namespace {

// Replaces the one occurrence of `from`; false when there is none.
bool ReplaceOnce(std::string& text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

// The "server ADDRESS PARAMS;" lines of the upstream block become one line per port in
// `upstreams`, each 127.0.0.1:PORT with the PARAMS of the first.
bool ReplaceUpstreamServers(std::string& text, const std::vector<unsigned short>& upstreams) {
  constexpr std::string_view kServer = "server ";
  std::istringstream in(text);
  std::string out, line;
  bool inUpstream = false, replaced = false;
  while (std::getline(in, line)) {
    const auto indent = line.find_first_not_of(' ');
    const std::string_view word =
        indent == std::string::npos ? std::string_view() : std::string_view(line).substr(indent);
    if (word.starts_with("upstream ")) inUpstream = true;
    if (word.starts_with("}")) inUpstream = false;
    if (!inUpstream || !word.starts_with(kServer)) {
      out += line + "\n";
      continue;
    }
    if (replaced) continue;
    const auto params = word.find(' ', kServer.size());
    const std::string rest(params == std::string::npos ? ";" : word.substr(params));
    for (unsigned short port : upstreams) {
      out += line.substr(0, indent) + std::string(kServer) + "127.0.0.1:" + std::to_string(port) +
             rest + "\n";
    }
    replaced = true;
  }
  text = out;
  return replaced;
}

// The `user` directive matters only to a master running as root, whose workers would
// otherwise become "nobody" and could not use the temporary folder.
std::string UserDirective() {
  if (::geteuid() != 0) return "";
  const passwd* user = ::getpwuid(::geteuid());
  const group* grp = ::getgrgid(::getegid());
  if (user == nullptr || grp == nullptr) return "";
  return "user " + std::string(user->pw_name) + " " + grp->gr_name + ";\n";
}

}  // namespace

SiteConfig LoopbackSiteConfig(const std::string& site_file, unsigned short port,
                              const std::filesystem::path& cache_dir,
                              const std::vector<unsigned short>& upstreams) {
  SiteConfig site{ReadFile(site_file), ""};
  if (site.text.empty()) return {"", "cannot read " + site_file};
  const std::string listen = "listen 127.0.0.1:" + std::to_string(port) + ";";
  if (!ReplaceOnce(site.text, "listen 80;", listen)) site.error = "no \"listen 80;\"";
  if (!ReplaceOnce(site.text, "listen [::]:80;", "")) site.error = "no \"listen [::]:80;\"";
  if (!ReplaceOnce(site.text, "/var/cache/nginx/pelorid", cache_dir.string())) {
    site.error = "no cache folder /var/cache/nginx/pelorid";
  }
  if (!ReplaceUpstreamServers(site.text, upstreams)) site.error = "no upstream server lines";
  if (!site.error.empty()) site.error = site_file + ": " + site.error;
  return site;
}

NginxFront::NginxFront(const std::string& nginx, const std::string& site_file,
                       const std::vector<unsigned short>& upstreams) {
  const std::filesystem::path dir = dir_.path();
  if (dir.empty()) {
    error_ = "cannot make a temporary folder";
    return;
  }
  SiteConfig site = LoopbackSiteConfig(site_file, port(), dir / "cache", upstreams);
  if (!site.error.empty()) {
    error_ = site.error;
    return;
  }
  // Everything nginx writes goes below `dir`: Debian's build points the temporary folders at
  // /var/lib/nginx and the pid file at /run.
  const std::string d = dir.string();
  std::string main = UserDirective() + "worker_processes 1;\n" + "pid " + d + "/nginx.pid;\n" +
                     "error_log " + d + "/error.log info;\n" +
                     "events { worker_connections 256; }\n"
                     "http {\n"
                     "  access_log " +
                     d + "/access.log;\n" + "  client_body_temp_path " + d + "/client_body;\n" +
                     "  proxy_temp_path " + d + "/proxy;\n" + "  fastcgi_temp_path " + d +
                     "/fastcgi;\n" + "  uwsgi_temp_path " + d + "/uwsgi;\n" + "  scgi_temp_path " +
                     d + "/scgi;\n" + "  include " + d +
                     "/pelorid.conf;\n"
                     "}\n";
  if (!WriteFile(dir / "pelorid.conf", site.text) || !WriteFile(dir / "nginx.conf", main)) {
    error_ = "cannot write the configuration";
    return;
  }
  const std::string conf = (dir / "nginx.conf").string();
  const std::string prefix = d + "/";
  const std::string output = (dir / "output.log").string();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Ended with the test even when the test dies without its destructors (an abort, a
    // sanitizer's report), so that no server outlives it on its port.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    // A process group of its own, so that the master and its workers are stopped together.
    ::setpgid(0, 0);
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
    ::execl(nginx.c_str(), "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-g", "daemon off;",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) {
    error_ = "cannot fork";
    return;
  }
  ::setpgid(pid_, pid_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "nginx ended at start-up:\n" + ReadFile(dir / "output.log") + ErrorLog();
      return;
    }
    if (test_support::WaitUntilListening(port(), std::chrono::milliseconds(100))) return;
  }
  error_ = "nginx did not listen on 127.0.0.1:" + std::to_string(port()) + "\n" + ErrorLog();
}

NginxFront::~NginxFront() {
  if (pid_ <= 0) return;
  // TERM is nginx's fast shutdown: the master stops its workers, then itself. Should it hang,
  // its group is killed while the master is not yet reaped, so the group id is still ours.
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string NginxFront::ErrorLog() const { return ReadFile(dir_.path() / "error.log"); }

}  // namespace test_support
