#include <charconv>
#include <utility>

#include "platform/template/syntax_internal.h"
#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace platform::tmpl::internal {
namespace {

bool IsIdentStart(char c) { return text::IsAsciiAlpha(c) || c == '_'; }

bool IsIdentChar(char c) { return IsIdentStart(c) || text::IsAsciiDigit(c); }

bool IsIdent(std::string_view s) {
  if (s.empty() || !IsIdentStart(s.front())) return false;
  for (char c : s) {
    if (!IsIdentChar(c)) return false;
  }
  return true;
}

// Splits "a.b.c" into its names; empty on a malformed path.
std::vector<std::string> SplitPath(std::string_view s) {
  std::vector<std::string> names;
  for (std::string_view name : text::SplitView(s, '.')) {
    if (!IsIdent(name)) return {};
    names.emplace_back(name);
  }
  return names;
}

class Parser {
 public:
  Parser(std::string_view name, const std::vector<Token>& tokens, const FuncMap* funcs)
      : name_(name), tokens_(tokens), funcs_(funcs) {}

  struct Ending {
    enum Kind { kEnd, kElse, kEndIf, kEndEach } kind = kEnd;
    std::string text;
    int line = 0;
  };

  std::expected<std::vector<Node>, platform::Error> ParseList(std::size_t& i, int loops,
                                                              Ending& ending) {
    std::vector<Node> nodes;
    while (i < tokens_.size()) {
      const Token& t = tokens_[i++];
      if (!t.action) {
        Node n;
        n.kind = Node::Kind::kText;
        n.text = t.text;
        n.line = t.line;
        n.col = t.col;
        nodes.push_back(std::move(n));
        continue;
      }
      std::string_view a = t.text;
      if (a == "else" || a == "/if" || a == "/each") {
        ending.kind = a == "else" ? Ending::kElse : a == "/if" ? Ending::kEndIf : Ending::kEndEach;
        ending.text = t.text;
        ending.line = t.line;
        return nodes;
      }
      Node n;
      n.line = t.line;
      n.col = t.col;
      n.text = t.text;
      bool is_if = a.starts_with("#if") && (a.size() == 3 || text::IsAsciiSpace(a[3]));
      bool is_each = a.starts_with("#each") && (a.size() == 5 || text::IsAsciiSpace(a[5]));
      if (is_if || is_each) {
        n.kind = is_if ? Node::Kind::kIf : Node::Kind::kEach;
        auto expr = ParseExpr(text::TrimAsciiSpace(a.substr(is_if ? 3 : 5)), t.line, loops);
        if (!expr) return std::unexpected(expr.error());
        n.expr = std::move(*expr);
        int inner = is_each ? loops + 1 : loops;
        Ending first;
        auto then = ParseList(i, inner, first);
        if (!then) return then;
        n.then = std::move(*then);
        Ending::Kind want = is_if ? Ending::kEndIf : Ending::kEndEach;
        if (first.kind == Ending::kElse) {
          Ending second;
          // The else part of {{#each}} runs outside the loop.
          auto otherwise = ParseList(i, loops, second);
          if (!otherwise) return otherwise;
          n.otherwise = std::move(*otherwise);
          first = second;
        }
        if (first.kind != want) {
          std::string open = is_if ? "{{#if}}" : "{{#each}}";
          if (first.kind == Ending::kEnd) {
            return std::unexpected(Fail(t.line, "unclosed " + open));
          }
          return std::unexpected(Fail(first.line, "unexpected {{" + first.text + "}} in " + open));
        }
        nodes.push_back(std::move(n));
        continue;
      }
      if (a.front() == '#' || a.front() == '/') {
        return std::unexpected(Fail(t.line, "unknown section {{" + t.text + "}}"));
      }
      n.kind = Node::Kind::kValue;
      auto expr = ParseExpr(a, t.line, loops);
      if (!expr) return std::unexpected(expr.error());
      n.expr = std::move(*expr);
      nodes.push_back(std::move(n));
    }
    ending.kind = Ending::kEnd;
    return nodes;
  }

 private:
  std::expected<Expr, platform::Error> ParseExpr(std::string_view s, int line, int loops) {
    std::vector<std::string_view> words;
    std::vector<bool> quoted;
    while (true) {
      while (!s.empty() && text::IsAsciiSpace(s.front())) s.remove_prefix(1);
      if (s.empty()) break;
      if (s.front() == '"') {
        std::size_t j = 1;
        while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
        if (j >= s.size()) return std::unexpected(Fail(line, "unterminated quoted text"));
        words.push_back(s.substr(0, j + 1));
        quoted.push_back(true);
        s.remove_prefix(j + 1);
        continue;
      }
      std::size_t j = 0;
      while (j < s.size() && !text::IsAsciiSpace(s[j])) ++j;
      words.push_back(s.substr(0, j));
      quoted.push_back(false);
      s.remove_prefix(j);
    }
    if (words.empty()) return std::unexpected(Fail(line, "missing value"));

    Expr expr;
    std::size_t first_arg = 0;
    if (!quoted[0] && IsIdent(words[0]) && funcs_ != nullptr) {
      if (auto it = funcs_->find(words[0]); it != funcs_->end()) {
        expr.func = &it->second;
        expr.func_name = it->first;
        first_arg = 1;
      }
    }
    if (expr.func == nullptr && words.size() > 1) {
      if (IsIdent(words[0])) {
        return std::unexpected(
            Fail(line, "function \"" + std::string(words[0]) + "\" not defined"));
      }
      return std::unexpected(Fail(line, "more than one value in an action"));
    }
    for (std::size_t k = first_arg; k < words.size(); ++k) {
      auto term = ParseTerm(words[k], quoted[k], line, loops);
      if (!term) return std::unexpected(term.error());
      expr.terms.push_back(std::move(*term));
    }
    return expr;
  }

  std::expected<Term, platform::Error> ParseTerm(std::string_view w, bool quoted, int line,
                                                 int loops) {
    Term t;
    if (quoted) {
      t.kind = Term::Kind::kString;
      for (std::size_t j = 1; j + 1 < w.size(); ++j) {
        if (w[j] == '\\' && j + 2 < w.size()) ++j;
        t.text += w[j];
      }
      return t;
    }
    if (w == ".") return t;
    if (w.front() == '@') {
      if (w != "@index" && w != "@first" && w != "@last") {
        return std::unexpected(Fail(line, "unknown loop variable " + std::string(w)));
      }
      if (loops == 0) {
        return std::unexpected(Fail(line, std::string(w) + " outside {{#each}}"));
      }
      t.kind = Term::Kind::kLoopVar;
      t.text = w;
      return t;
    }
    if (w.front() == '-' || (w.front() >= '0' && w.front() <= '9')) {
      auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), t.number);
      if (ec != std::errc() || p != w.data() + w.size()) {
        return std::unexpected(Fail(line, "bad number " + std::string(w)));
      }
      t.kind = Term::Kind::kInt;
      return t;
    }
    bool dotted = w.front() == '.';
    t.path = SplitPath(dotted ? w.substr(1) : w);
    if (t.path.empty()) return std::unexpected(Fail(line, "bad name " + std::string(w)));
    t.kind = dotted ? Term::Kind::kDotPath : Term::Kind::kPath;
    return t;
  }

  platform::Error Fail(int line, std::string_view what) const {
    return ParseError(name_, line, what);
  }

  std::string_view name_;
  const std::vector<Token>& tokens_;
  const FuncMap* funcs_;
};

}  // namespace

std::expected<std::vector<Node>, platform::Error> ParseTokens(std::string_view name,
                                                              const std::vector<Token>& tokens,
                                                              const FuncMap* funcs) {
  Parser parser(name, tokens, funcs);
  std::size_t i = 0;
  Parser::Ending ending;
  auto nodes = parser.ParseList(i, 0, ending);
  if (!nodes) return nodes;
  if (ending.kind != Parser::Ending::kEnd) {
    return std::unexpected(ParseError(name, ending.line, "unexpected {{" + ending.text + "}}"));
  }
  return nodes;
}

}  // namespace platform::tmpl::internal
