#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace pelorid {

// One file of the asset tree, read whole.
struct assetFile {
  std::string name;
  std::string_view content;  // valid while the assetFile lives
  // The epoch for the built-in files, which have no time; the file's time on disk otherwise.
  std::chrono::system_clock::time_point modTime;
  std::shared_ptr<const std::string> storage;  // owns `content` when read from disk
};

// The read-only tree that templates and static files come from. Safe for concurrent use.
class assetTree {
 public:
  virtual ~assetTree() = default;
  // The top-level file `name` ("index.html"). Fails with "open NAME: ..." when there is none.
  virtual std::expected<assetFile, platform::Error> ReadFile(std::string_view name) const = 0;
};

// The tree to read from: with `fromDisk` (SERVE_ASSETS_FROM_DISK on), the directory assetDir()
// on disk; otherwise the tree built into the program. Fails only from disk, when assetDir()
// does.
std::expected<std::shared_ptr<const assetTree>, platform::Error> assetFS(bool fromDisk);

// The "assets" folder of the service's sources, fixed when the program was built. Fails with
// "could not resolve asset directory" when the build did not record it.
std::expected<std::string, platform::Error> assetDir();

// The tree built into the program, which holds "index.html", "icons.html", "not_found.html",
// "site.css", "pico.min.css", "main.css", "icon.svg", "favicon.ico", "apple-touch-icon.png"
// and "152x152_icon.png".
std::shared_ptr<const assetTree> builtinAssets();

// The files of directory `dir`, read at each call with their modification times.
std::shared_ptr<const assetTree> diskAssets(std::string dir);

}  // namespace pelorid
