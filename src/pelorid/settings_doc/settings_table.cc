#include "pelorid/settings_doc/settings_table.h"

#include <algorithm>
#include <cstddef>
#include <set>

#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace pelorid::settings_doc {

namespace {

constexpr std::string_view kHeader = "| Variable | Default | Rule | Meaning |\n";

bool isName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || platform::text::IsAsciiDigit(c) || c == '_';
  });
}

// Markdown links to a section, "[text](#anchor)", as their text alone: the other forms have no
// such sections. `code` spans are handed to `code`, the rest to `plain`.
template <typename Plain, typename Code>
void walkMarkdown(std::string_view md, Plain plain, Code code) {
  std::size_t i = 0;
  while (i < md.size()) {
    const char c = md[i];
    if (c == '`') {
      const std::size_t end = md.find('`', i + 1);
      if (end != std::string_view::npos) {
        code(md.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
    } else if (c == '[') {
      const std::size_t close = md.find("](#", i);
      const std::size_t end = close == std::string_view::npos ? close : md.find(')', close);
      if (end != std::string_view::npos &&
          md.substr(i + 1, close - i - 1).find('[') == std::string_view::npos) {
        plain(md.substr(i + 1, close - i - 1));
        i = end + 1;
        continue;
      }
    }
    plain(md.substr(i, 1));
    ++i;
  }
}

std::string plainText(std::string_view md) {
  std::string out;
  walkMarkdown(
      md, [&](std::string_view s) { out += s; }, [&](std::string_view s) { out += s; });
  return out;
}

// Text that roff prints as it is: backslashes escaped, and a "." or "'" at the start of a line
// (a request there) made harmless.
std::string roffEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";  // a hyphen-minus, as in options and values, not a typographic hyphen
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string roffText(std::string_view md) {
  std::string out;
  walkMarkdown(
      md, [&](std::string_view s) { out += roffEscape(s); },
      [&](std::string_view s) { out += "\\fB" + roffEscape(s) + "\\fR"; });
  return out;
}

}  // namespace

std::expected<std::vector<Setting>, platform::Error> ParseSettingsTable(std::string_view text) {
  std::vector<Setting> out;
  std::set<std::string, std::less<>> seen;
  int number = 0;
  for (std::string_view line : platform::text::SplitView(text, '\n')) {
    ++number;
    if (line.empty() || line.front() == '#') continue;
    auto fail = [&](std::string_view why) {
      return std::unexpected(platform::Error("settings table, line " + std::to_string(number) +
                                             ": " + std::string(why)));
    };
    const platform::text::SplitView split(line, '\t');
    const std::vector<std::string_view> fields(split.begin(), split.end());
    if (fields.size() != 5) return fail("expected 5 tab-separated fields");
    if (std::any_of(fields.begin(), fields.end(), [](std::string_view f) { return f.empty(); })) {
      return fail("empty field");
    }
    if (!isName(fields[0])) return fail("not a variable name: " + std::string(fields[0]));
    if (!seen.emplace(fields[0]).second) return fail("given twice: " + std::string(fields[0]));
    out.push_back(Setting{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                          std::string(fields[3]), std::string(fields[4])});
  }
  if (out.empty()) return std::unexpected(platform::Error("settings table: no settings"));
  return out;
}

std::string MarkdownTable(const std::vector<Setting>& settings) {
  std::string out(kHeader);
  out += "|---|---|---|---|\n";
  for (const Setting& s : settings) {
    out += "| `" + s.name + "` | " + s.defaultText + " | " + s.rule + " | " + s.meaning + " |\n";
  }
  return out;
}

std::string RoffEntries(const std::vector<Setting>& settings) {
  std::string out;
  for (const Setting& s : settings) {
    out += ".TP\n.B " + roffEscape(s.name) + "\n";
    out += "Default: " + roffText(s.defaultText) + "; rule: " + roffText(s.rule) + ".\n";
    out += ".br\n" + roffText(s.meaning) + ".\n";
  }
  return out;
}

std::string HelpTable(const std::vector<Setting>& settings) {
  constexpr std::size_t kWidth = 79;
  std::size_t nameWidth = 0;
  for (const Setting& s : settings) nameWidth = std::max(nameWidth, s.name.size());
  const std::string indent(2 + nameWidth + 2, ' ');
  std::string out;
  for (const Setting& s : settings) {
    std::string line = "  " + s.name;
    line.append(indent.size() - line.size(), ' ');
    line += s.summary;
    const std::string fallback = "(default: " + plainText(s.defaultText) + ")";
    // A default that does not fit goes on a line of its own, under the summary.
    line += line.size() + 1 + fallback.size() <= kWidth ? " " : "\n" + indent;
    out += line + fallback + "\n";
  }
  return out;
}

std::expected<std::string, platform::Error> ReadmeTable(std::string_view readme) {
  const std::size_t start = readme.find(kHeader);
  if (start == std::string_view::npos || (start != 0 && readme[start - 1] != '\n')) {
    return std::unexpected(platform::Error("README: no settings table (\"" +
                                           std::string(kHeader.substr(0, kHeader.size() - 1)) +
                                           "\")"));
  }
  std::size_t end = start;
  while (end < readme.size() && readme[end] == '|') {
    const std::size_t eol = readme.find('\n', end);
    end = eol == std::string_view::npos ? readme.size() : eol + 1;
  }
  return std::string(readme.substr(start, end - start));
}

}  // namespace pelorid::settings_doc
