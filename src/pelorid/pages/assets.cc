#include "pelorid/pages/assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pelorid/pages/embedded_assets.h"

#ifndef PELORID_ASSET_DIR
#define PELORID_ASSET_DIR ""
#endif

namespace pelorid {

namespace {

using Clock = std::chrono::system_clock;

platform::Error openError(std::string_view name, std::string_view why) {
  return platform::Error("open " + std::string(name) + ": " + std::string(why));
}

class builtinTree final : public assetTree {
 public:
  std::expected<assetFile, platform::Error> ReadFile(std::string_view name) const override {
    for (const internal::embeddedFile& f : internal::embeddedAssets()) {
      // The content is a view of the embedded data, so there is no storage to own.
      if (f.name == name) return assetFile{std::string(name), f.content, Clock::time_point{}, {}};
    }
    return std::unexpected(openError(name, "file does not exist"));
  }
};

// Closes the descriptor on every path.
struct fdCloser {
  int fd;
  // A failed open leaves a negative descriptor here, which must not be closed.
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

class diskTree final : public assetTree {
 public:
  explicit diskTree(std::string dir) : dir_(std::move(dir)) {}

  std::expected<assetFile, platform::Error> ReadFile(std::string_view name) const override {
    // Only the top-level names of the tree exist; nothing may climb out of the folder.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
      // A NUL byte is refused too, since the path passed to open() would end there and name
      // another file.
      return std::unexpected(openError(name, "invalid argument"));
    }
    std::string path = dir_ + "/" + std::string(name);
    fdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(openError(path, std::strerror(errno)));
    // Asking the open descriptor, not the path, ties type, size and time to the very file being
    // read, even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(openError(path, std::strerror(errno)));
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (!S_ISREG(st.st_mode)) return std::unexpected(openError(path, "not a regular file"));
    auto data = std::make_shared<std::string>();
    data->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // Each read gets a non-empty buffer, so a result of 0 can only mean end of file. A 10-byte
    // file fills its 10 bytes, the buffer grows to 4106, the next read returns 0, and the resize
    // below cuts it back to 10.
    while (true) {
      if (got == data->size()) data->resize(data->size() + 4096);  // the file grew meanwhile
      ssize_t n = ::read(file.fd, data->data() + got, data->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        return std::unexpected(platform::Error("read " + path + ": " + std::strerror(errno)));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    data->resize(got);
    auto mtime = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // Taken after the last resize, which could have moved the bytes. Moving the shared pointer
    // leaves the string in place, so the view stays valid.
    std::string_view content = *data;
    return assetFile{std::string(name), content, mtime, std::move(data)};
  }

 private:
  std::string dir_;
};

}  // namespace

std::shared_ptr<const assetTree> builtinAssets() {
  static const std::shared_ptr<const assetTree> tree = std::make_shared<const builtinTree>();
  return tree;
}

std::shared_ptr<const assetTree> diskAssets(std::string dir) {
  return std::make_shared<const diskTree>(std::move(dir));
}

std::expected<std::string, platform::Error> assetDir() {
  std::string_view dir = PELORID_ASSET_DIR;
  if (dir.empty()) return std::unexpected(platform::Error("could not resolve asset directory"));
  return std::string(dir);
}

std::expected<std::shared_ptr<const assetTree>, platform::Error> assetFS(bool fromDisk) {
  if (!fromDisk) return builtinAssets();
  auto dir = assetDir();
  if (!dir) return std::unexpected(dir.error());
  return diskAssets(std::move(*dir));
}

}  // namespace pelorid
