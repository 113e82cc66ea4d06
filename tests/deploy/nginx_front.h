#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/temp_dir.h"

namespace test_support {

// The site file deploy/nginx/pelorid.conf with only its listen address, cache folder and
// upstream servers changed: nginx listens on 127.0.0.1:`port` alone, keeps its cache in
// `cache_dir` and passes requests to 127.0.0.1 at the given ports, each with the parameters
// of the file's first upstream server. Returns an error text when the file no longer holds the
// pieces that are changed.
struct SiteConfig {
  std::string text;
  std::string error;
};
SiteConfig LoopbackSiteConfig(const std::string& site_file, unsigned short port,
                              const std::filesystem::path& cache_dir,
                              const std::vector<unsigned short>& upstreams);

// Debian's nginx serving the site file for loopback, started in the foreground with its own
// prefix, pid file, temporary folders and logs under a temporary folder, as the current user.
// Stopped on destruction. Check ok() (or error()) after construction.
class NginxFront {
 public:
  NginxFront(const std::string& nginx, const std::string& site_file,
             const std::vector<unsigned short>& upstreams);
  ~NginxFront();
  NginxFront(const NginxFront&) = delete;
  NginxFront& operator=(const NginxFront&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  unsigned short port() const { return port_.port(); }
  // nginx's error log so far.
  std::string ErrorLog() const;

 private:
  TempDir dir_;
  ReservedPort port_;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace test_support
