#include "support/fixture_site.h"

#include <chrono>
#include <memory>

namespace test_support {

Site::Site(FileMap files, std::string address)
    : Site(
          [files = std::make_shared<const FileMap>(std::move(files))](const Site&,
                                                                      const Request& r) {
            const auto found = files->find(r.target);
            if (found != files->end()) return found->second;
            return Reply{404, {{"Content-Type", "text/plain"}}, "no such file"};
          },
          std::move(address)) {}

Site::Site(Pages pages, std::string address, int)
    : pages_(std::move(pages)),
      server_([this](const Request& r) { return Answer(r); }, std::move(address)) {}

Site::~Site() { Release(); }

std::string Site::Host() const { return server_.address() + ":" + std::to_string(port()); }

std::size_t Site::RequestsFor(std::string_view target) const {
  std::size_t n = 0;
  for (const Request& r : Received()) n += r.target == target;
  return n;
}

void Site::Hold(std::function<bool(const Request&)> which) {
  std::lock_guard lock(mu_);
  held_ = std::move(which);
}

void Site::Release() {
  {
    std::lock_guard lock(mu_);
    held_ = nullptr;
  }
  released_.notify_all();
}

Reply Site::Answer(const Request& r) {
  {
    std::unique_lock lock(mu_);
    released_.wait_for(lock, std::chrono::seconds(20), [&] { return !held_ || !held_(r); });
  }
  return pages_(*this, r);
}

}  // namespace test_support
