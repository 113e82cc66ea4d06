#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/error/error.h"

namespace pelorid {

// What the command line asks for.
enum class Command { kServe, kHelp, kVersion };

// Reads the arguments after the program's name: none serves; exactly "--help" (or "-h") asks for
// the usage, exactly "--version" for the version. Anything else fails with a message naming it.
std::expected<Command, platform::Error> ParseCommandLine(std::span<const char* const> args);

// The usage: what the service is, that the environment configures it, and its settings in
// short, as "--help" prints it.
std::string usageText();

// The one-line synopsis, with a line end, for the end of a complaint about the arguments.
std::string usageLine();

}  // namespace pelorid
