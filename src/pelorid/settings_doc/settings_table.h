#pragma once

// The table of settings that the README, the manual page and "pelorid --help" show, read from
// its one source (docs/settings.tsv) and written in each of their forms.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace pelorid::settings_doc {

struct Setting {
  std::string name;         // the environment variable
  std::string defaultText;  // Markdown
  std::string rule;         // Markdown
  std::string summary;      // plain text, one short line
  std::string meaning;      // Markdown
};

// Reads the table: one setting per line, five fields separated by single tabs; blank lines and
// lines starting with "#" are skipped. Fails naming the line of a malformed entry (wrong field
// count, empty field, a name that is not upper case, digits and "_", a name given twice).
std::expected<std::vector<Setting>, platform::Error> ParseSettingsTable(std::string_view text);

// The README's table: its header line, the separator line and one row per setting, each line
// ending with a line feed.
std::string MarkdownTable(const std::vector<Setting>& settings);

// The manual page's entries: for each setting a ".TP" paragraph with its name, its default and
// rule, and its meaning, Markdown turned into roff and roff's special characters escaped.
std::string RoffEntries(const std::vector<Setting>& settings);

// The short table for "--help": per setting its name, summary and default (on a second line
// when the first would pass 79 columns), Markdown removed; every line starts with two spaces
// and ends with a line feed.
std::string HelpTable(const std::vector<Setting>& settings);

// The README's settings table as it stands in `readme`: the lines from the table's header line
// through the last line of the table, or an error when there is no such table.
std::expected<std::string, platform::Error> ReadmeTable(std::string_view readme);

}  // namespace pelorid::settings_doc
