#include "pelorid/command_line.h"

#include <string_view>

#include "pelorid/settings_help.h"

namespace pelorid {

std::expected<Command, platform::Error> ParseCommandLine(std::span<const char* const> args) {
  if (args.empty()) return Command::kServe;
  const std::string_view first = args[0];
  if (args.size() > 1) {
    return std::unexpected(platform::Error("unexpected argument '" + std::string(args[1]) + "'"));
  }
  if (first == "--help" || first == "-h") return Command::kHelp;
  if (first == "--version") return Command::kVersion;
  return std::unexpected(platform::Error("unknown argument '" + std::string(first) + "'"));
}

std::string usageLine() { return "Usage: pelorid [--help | --version]\n"; }

std::string usageText() {
  return usageLine() + R"(
pelorid is an HTTP service that finds the icons of web sites: /icon?url=SITE&size=32..64..128
redirects to the icon that best fits the size range, /allicons.json?url=SITE lists them all,
/lettericons/ draws letter icons. Started without arguments it serves plain HTTP until it gets
SIGTERM or SIGINT.

It is configured through environment variables only, read at start-up:

)" + std::string(kSettingsHelp) +
         R"(
How each value is read, and what it does in full: pelorid(8) and the README.

Options:
  -h, --help  print this text and exit
  --version   print the version and exit
)";
}

}  // namespace pelorid
