#include "platform/template/syntax_internal.h"
#include "platform/text/ascii.h"

namespace platform::tmpl::internal {

platform::Error ParseError(std::string_view name, int line, std::string_view what) {
  return platform::Error("template: " + std::string(name) + ":" + std::to_string(line) + ": " +
                         std::string(what));
}

std::expected<std::vector<Token>, platform::Error> Lex(std::string_view name, std::string_view s) {
  std::vector<Token> tokens;
  int line = 1;
  int col = 1;
  auto advance = [&line, &col](std::string_view part) {
    for (char c : part) {
      if (c == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
  };
  bool trim_next = false;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t open = s.find("{{", pos);
    std::string_view literal = s.substr(pos, open == std::string_view::npos ? s.npos : open - pos);
    if (trim_next) {
      std::size_t skip = 0;
      while (skip < literal.size() && text::IsAsciiSpace(literal[skip])) ++skip;
      advance(literal.substr(0, skip));
      literal.remove_prefix(skip);
    }
    std::size_t start = open + 2;
    bool trim_before = open != std::string_view::npos && start < s.size() && s[start] == '~';
    std::string_view kept = literal;
    if (trim_before) {
      while (!kept.empty() && text::IsAsciiSpace(kept.back())) kept.remove_suffix(1);
    }
    if (!kept.empty()) tokens.push_back(Token{false, std::string(kept), line, col});
    advance(literal);
    if (open == std::string_view::npos) break;
    int action_line = line;
    int action_col = col;
    std::size_t close = s.find("}}", start);
    if (close == std::string_view::npos)
      return std::unexpected(ParseError(name, line, "unclosed action"));
    if (trim_before) ++start;
    std::size_t end = close;
    trim_next = end > start && s[end - 1] == '~';
    if (trim_next) --end;
    advance(s.substr(open, close + 2 - open));
    std::string_view inside = text::TrimAsciiSpace(s.substr(start, end - start));
    if (!inside.empty() && inside.front() == '!') {
      pos = close + 2;
      continue;
    }
    if (inside.empty()) return std::unexpected(ParseError(name, action_line, "empty action"));
    tokens.push_back(Token{true, std::string(inside), action_line, action_col});
    pos = close + 2;
  }
  return tokens;
}

}  // namespace platform::tmpl::internal
