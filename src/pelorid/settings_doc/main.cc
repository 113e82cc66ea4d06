// Writes the forms of the settings table from its one source, and checks the README's copy:
//
//   pelorid_settings_doc help TABLE OUT.h              the table for --help, as a C++ header
//   pelorid_settings_doc man TABLE TEMPLATE VERSION OUT  the manual page
//   pelorid_settings_doc check-readme TABLE README     fails when the README's table differs
//   pelorid_settings_doc write-readme TABLE README     puts the table into the README
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "pelorid/settings_doc/settings_table.h"

namespace {

using pelorid::settings_doc::Setting;

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// Writes through a temporary file, so a reader never sees half a file.
bool writeFile(const std::string& path, std::string_view text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size()))) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "pelorid_settings_doc: %s\n", message.c_str());
  return 1;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const int want = mode == "man" ? 6 : 4;
  if (argc != want ||
      (mode != "help" && mode != "man" && mode != "check-readme" && mode != "write-readme")) {
    return fail(
        "usage: help TABLE OUT | man TABLE TEMPLATE VERSION OUT | "
        "check-readme TABLE README | write-readme TABLE README");
  }
  std::string source;
  if (!readFile(argv[2], source)) return fail(std::string("cannot read ") + argv[2]);
  auto settings = pelorid::settings_doc::ParseSettingsTable(source);
  if (!settings) return fail(std::string(argv[2]) + ": " + settings.error().message());

  if (mode == "help") {
    constexpr std::string_view kDelimiter = "pelorid_settings";
    const std::string table = pelorid::settings_doc::HelpTable(*settings);
    if (table.find(")" + std::string(kDelimiter) + "\"") != std::string::npos) {
      return fail("the table holds the raw string's delimiter");
    }
    const std::string header =
        "#pragma once\n// Made by pelorid_settings_doc from docs/settings.tsv; do not edit.\n"
        "#include <string_view>\n\nnamespace pelorid {\n\n"
        "inline constexpr std::string_view kSettingsHelp = R\"" +
        std::string(kDelimiter) + "(" + table + ")" + std::string(kDelimiter) +
        "\";\n\n}  // namespace pelorid\n";
    return writeFile(argv[3], header) ? 0 : fail(std::string("cannot write ") + argv[3]);
  }
  if (mode == "man") {
    std::string page;
    if (!readFile(argv[3], page)) return fail(std::string("cannot read ") + argv[3]);
    replaceAll(page, "@ENVIRONMENT@\n", pelorid::settings_doc::RoffEntries(*settings));
    replaceAll(page, "@VERSION@", argv[4]);
    return writeFile(argv[5], page) ? 0 : fail(std::string("cannot write ") + argv[5]);
  }

  std::string readme;
  if (!readFile(argv[3], readme)) return fail(std::string("cannot read ") + argv[3]);
  auto current = pelorid::settings_doc::ReadmeTable(readme);
  if (!current) return fail(current.error().message());
  const std::string wanted = pelorid::settings_doc::MarkdownTable(*settings);
  if (mode == "check-readme") {
    if (*current == wanted) return 0;
    return fail(std::string(argv[3]) + ": the settings table differs from " + argv[2] + "; edit " +
                argv[2] + " and run: pelorid_settings_doc write-readme " + argv[2] + " " + argv[3] +
                "\n--- the table should read:\n" + wanted);
  }
  const std::size_t at = readme.find(*current);
  readme.replace(at, current->size(), wanted);
  return writeFile(argv[3], readme) ? 0 : fail(std::string("cannot write ") + argv[3]);
}
