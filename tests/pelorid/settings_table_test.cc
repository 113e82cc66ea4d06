// The settings table's one source and the forms made from it.
#include "pelorid/settings_doc/settings_table.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorid::settings_doc {
namespace {

TEST(SettingsTable, ParsesEntriesAndNamesTheLineOfAFault) {
  auto ok = ParseSettingsTable(
      "# comment\n\nPORT\t`8080`\tplain\tPort to listen on\tPort of the listen address\n");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].name, "PORT");
  EXPECT_EQ((*ok)[0].defaultText, "`8080`");
  EXPECT_EQ((*ok)[0].meaning, "Port of the listen address");

  struct {
    std::string text;
    std::string error;
  } bad[] = {
      {"PORT\t8080\tplain\tshort\n", "settings table, line 1: expected 5 tab-separated fields"},
      {"#\nPORT\t8080\t\tshort\tlong\n", "settings table, line 2: empty field"},
      {"port\t8080\tplain\tshort\tlong\n", "settings table, line 1: not a variable name: port"},
      {"A\tx\tplain\ts\tm\nA\tx\tplain\ts\tm\n", "settings table, line 2: given twice: A"},
      {"# nothing\n", "settings table: no settings"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    auto got = ParseSettingsTable(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.error);
  }
}

TEST(SettingsTable, EachFormReadsTheMarkdownItsOwnWay) {
  const std::vector<Setting> settings = {
      {"METRICS_PATH", "`/metrics`", "fallback", "Path of the metrics",
       "Path of the metrics; `disable` turns them off; see [below](#metrics)"},
      {"HTTP_USER_AGENT", "an iPhone Safari user agent", "fallback", "User-Agent sent",
       ".starts a line; a \\ backslash"},
  };
  EXPECT_EQ(MarkdownTable(settings),
            "| Variable | Default | Rule | Meaning |\n|---|---|---|---|\n"
            "| `METRICS_PATH` | `/metrics` | fallback | Path of the metrics; `disable` turns them "
            "off; see [below](#metrics) |\n"
            "| `HTTP_USER_AGENT` | an iPhone Safari user agent | fallback | .starts a line; a \\ "
            "backslash |\n");
  // roff: code in bold, links as their text, backslashes and a leading dot escaped.
  EXPECT_EQ(RoffEntries(settings),
            ".TP\n.B METRICS_PATH\nDefault: \\fB/metrics\\fR; rule: fallback.\n.br\n"
            "Path of the metrics; \\fBdisable\\fR turns them off; see below.\n"
            ".TP\n.B HTTP_USER_AGENT\nDefault: an iPhone Safari user agent; rule: fallback.\n"
            ".br\n\\&.starts a line; a \\e backslash.\n");
  // --help: aligned summaries; a default that does not fit goes under the summary.
  EXPECT_EQ(HelpTable(settings),
            "  METRICS_PATH     Path of the metrics (default: /metrics)\n"
            "  HTTP_USER_AGENT  User-Agent sent (default: an iPhone Safari user agent)\n");
}

TEST(SettingsTable, FindsTheReadmeTableBetweenItsHeaderAndItsLastRow) {
  const std::string table = "| Variable | Default | Rule | Meaning |\n|---|---|---|---|\n| a |\n";
  auto got = ReadmeTable("# Title\n\nText.\n\n" + table + "\nAfter.\n| not this |\n");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, table);
  EXPECT_FALSE(ReadmeTable("# Title\n| Variable | Default |\n").has_value());
}

}  // namespace
}  // namespace pelorid::settings_doc
