#include "render/pool/helper_path.h"

#include <system_error>

namespace render {

std::filesystem::path DefaultHelperPath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = exe.parent_path() / kHelperName;
    if (std::filesystem::exists(beside, ec)) return beside;
    const std::filesystem::path packaged =
        exe.parent_path().parent_path() / "lib" / "pelorid" / kHelperName;
    if (std::filesystem::exists(packaged, ec)) return packaged;
  }
  return std::filesystem::path("/usr/lib/pelorid") / kHelperName;
}

}  // namespace render
