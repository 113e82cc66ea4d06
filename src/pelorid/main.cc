#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "pelorid/allocator.h"
#include "pelorid/banner.h"
#include "pelorid/command_line.h"
#include "pelorid/environment/environment.h"
#include "pelorid/settings/settings.h"
#include "pelorid/start.h"

namespace {

int exitStatus(pelorid::ServeEnd end) {
  switch (end) {
    case pelorid::ServeEnd::kStopped:
      return 0;
    case pelorid::ServeEnd::kBadSetting:
      return 2;
    case pelorid::ServeEnd::kFailed:
    case pelorid::ServeEnd::kStoppedCutting:
      return 1;
  }
  return 1;
}

// Writes all of `text` to `fd`; false when that failed.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto command = pelorid::ParseCommandLine(
      std::span<const char* const>(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0));
  if (!command) {
    (void)writeAll(STDERR_FILENO, "pelorid: " + command.error().message() + "\n" +
                                      pelorid::usageLine() +
                                      "Try 'pelorid --help' for more information.\n");
    return 2;
  }
  if (*command == pelorid::Command::kHelp) {
    return writeAll(STDOUT_FILENO, pelorid::usageText()) ? 0 : 1;
  }
  if (*command == pelorid::Command::kVersion) {
    return writeAll(STDOUT_FILENO, pelorid::bannerLine()) ? 0 : 1;
  }
  pelorid::tuneAllocator();
  // Nothing useful to do when standard output is gone; serving goes on.
  (void)writeAll(STDOUT_FILENO, pelorid::bannerLine());
  // Every setting is read here, once.
  auto settings = pelorid::readSettings(*pelorid::processEnvironment());
  pelorid::ServeEnd end =
      settings ? pelorid::startServer(*settings) : pelorid::settingsRefused(settings.error());
  // The fetch engine and the discovery threads may still be at work for requests that were
  // cut; running static destructors under them would race. Every log line is already written.
  std::fflush(nullptr);
  std::_Exit(exitStatus(end));
}
