#include "platform/template/template.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/template/context_internal.h"
#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace platform::tmpl {

namespace {

using internal::Context;
using internal::Escaper;

struct Term {
  enum class Kind { kDot, kPath, kDotPath, kString, kInt, kLoopVar };
  Kind kind = Kind::kDot;
  std::vector<std::string> path;  // kPath, kDotPath
  std::string text;               // kString; the name for kLoopVar
  std::int64_t number = 0;        // kInt
};

struct Expr {
  const Function* func = nullptr;
  std::string func_name;
  std::vector<Term> terms;  // the arguments of a call, else exactly one
};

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

// One piece of template source: literal text or the inside of an action.
struct Token {
  bool action = false;
  std::string text;
  int line = 1;
  int col = 1;
};

}  // namespace

struct Template::Node {
  enum class Kind { kText, kValue, kIf, kEach };
  Kind kind = Kind::kText;
  std::string text;  // kText: the literal; otherwise the action's source, for errors
  Expr expr;
  Escaper escaper;
  std::vector<Node> then;
  std::vector<Node> otherwise;
  int line = 0;
  int col = 0;
};

namespace {

using Node = Template::Node;

class Parser {
 public:
  Parser(const std::string& name, const FuncMap* funcs) : name_(name), funcs_(funcs) {}

  std::expected<std::vector<Node>, platform::Error> Parse(std::string_view text) {
    if (auto ok = Lex(text); !ok) return std::unexpected(ok.error());
    std::size_t i = 0;
    Ending ending;
    auto nodes = ParseList(i, 0, ending);
    if (!nodes) return nodes;
    if (ending.kind != Ending::kEnd) {
      return std::unexpected(Fail(ending.line, "unexpected {{" + ending.text + "}}"));
    }
    auto end = Escape(*nodes, Context{});
    if (!end) return std::unexpected(end.error());
    if (end->state != internal::State::kText) {
      return std::unexpected(platform::Error("template: " + name_ + ": ends inside " +
                                             std::string(internal::Describe(*end))));
    }
    return nodes;
  }

 private:
  struct Ending {
    enum Kind { kEnd, kElse, kEndIf, kEndEach } kind = kEnd;
    std::string text;
    int line = 0;
  };

  platform::Error Fail(int line, std::string_view what) const {
    return platform::Error("template: " + name_ + ":" + std::to_string(line) + ": " +
                           std::string(what));
  }

  std::expected<void, platform::Error> Lex(std::string_view s) {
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
      std::string_view literal =
          s.substr(pos, open == std::string_view::npos ? s.npos : open - pos);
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
      if (!kept.empty()) tokens_.push_back(Token{false, std::string(kept), line, col});
      advance(literal);
      if (open == std::string_view::npos) break;
      int action_line = line;
      int action_col = col;
      std::size_t close = s.find("}}", start);
      if (close == std::string_view::npos) return std::unexpected(Fail(line, "unclosed action"));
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
      if (inside.empty()) return std::unexpected(Fail(action_line, "empty action"));
      tokens_.push_back(Token{true, std::string(inside), action_line, action_col});
      pos = close + 2;
    }
    return {};
  }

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

  // Follows the HTML through `nodes` from context `c`, fixing each value's escaper.
  std::expected<Context, platform::Error> Escape(std::vector<Node>& nodes, Context c) {
    for (Node& n : nodes) {
      switch (n.kind) {
        case Node::Kind::kText:
          c = internal::Advance(std::move(c), n.text);
          break;
        case Node::Kind::kValue: {
          auto e = internal::PlaceValue(c);
          if (!e) return std::unexpected(Fail(n.line, "{{" + n.text + "}} is " + e.error()));
          n.escaper = *e;
          break;
        }
        case Node::Kind::kIf: {
          auto a = Escape(n.then, c);
          if (!a) return a;
          auto b = Escape(n.otherwise, c);
          if (!b) return b;
          auto joined = internal::Join(*a, *b);
          if (!joined) {
            return std::unexpected(Fail(n.line, "{{" + n.text + "}} branches end in " +
                                                    std::string(internal::Describe(*a)) + " and " +
                                                    std::string(internal::Describe(*b))));
          }
          c = std::move(*joined);
          break;
        }
        case Node::Kind::kEach: {
          auto a = Escape(n.then, c);
          if (!a) return a;
          auto b = Escape(n.otherwise, c);
          if (!b) return b;
          // A loop body runs zero or more times, so it must leave the HTML as it found it.
          if (*a != c || *b != c) {
            return std::unexpected(
                Fail(n.line, "{{" + n.text + "}} does not end where it starts in the HTML"));
          }
          break;
        }
      }
    }
    return c;
  }

  const std::string& name_;
  const FuncMap* funcs_;
  std::vector<Token> tokens_;
};

struct Frame {
  Value value;
  bool loop = false;
  std::int64_t index = 0;
  bool last = false;
};

class Executor {
 public:
  Executor(const std::string& name, const Sink& out) : name_(name), out_(out) {}

  std::expected<void, platform::Error> Run(const std::vector<Node>& nodes, const Value& data) {
    frames_.push_back(Frame{data});
    auto ok = Walk(nodes);
    auto flushed = Flush();
    if (!ok) return ok;
    return flushed;
  }

 private:
  // Output is handed over in pieces of a few kilobytes rather than per action.
  static constexpr std::size_t kFlushAt = 4096;

  platform::Error Fail(const Node& n, std::string_view what) const {
    return platform::Error("template: " + name_ + ":" + std::to_string(n.line) + ":" +
                           std::to_string(n.col) + ": executing at <{{" + n.text +
                           "}}>: " + std::string(what));
  }

  std::expected<void, platform::Error> Flush() {
    if (buf_.empty()) return {};
    auto ok = out_(buf_);
    buf_.clear();
    return ok;
  }

  std::expected<void, platform::Error> Walk(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
      switch (n.kind) {
        case Node::Kind::kText:
          buf_ += n.text;
          break;
        case Node::Kind::kValue: {
          auto v = Eval(n, n.expr);
          if (!v) return std::unexpected(v.error());
          if (auto ok = Print(n, *v); !ok) return ok;
          break;
        }
        case Node::Kind::kIf: {
          auto v = Eval(n, n.expr);
          if (!v) return std::unexpected(v.error());
          if (auto ok = Walk(v->Truthy() ? n.then : n.otherwise); !ok) return ok;
          break;
        }
        case Node::Kind::kEach: {
          auto v = Eval(n, n.expr);
          if (!v) return std::unexpected(v.error());
          if (v->is_null()) {
            if (auto ok = Walk(n.otherwise); !ok) return ok;
            break;
          }
          const Value::List* list = v->as_list();
          if (list == nullptr)
            return std::unexpected(Fail(n, "range over a value that is no list"));
          if (list->empty()) {
            if (auto ok = Walk(n.otherwise); !ok) return ok;
            break;
          }
          for (std::size_t k = 0; k < list->size(); ++k) {
            frames_.push_back(
                Frame{(*list)[k], true, static_cast<std::int64_t>(k), k + 1 == list->size()});
            auto ok = Walk(n.then);
            frames_.pop_back();
            if (!ok) return ok;
          }
          break;
        }
      }
      if (buf_.size() >= kFlushAt) {
        if (auto ok = Flush(); !ok) return ok;
      }
    }
    return {};
  }

  std::expected<void, platform::Error> Print(const Node& n, const Value& v) {
    std::string text;
    if (const std::string* s = v.as_string()) {
      internal::AppendEscaped(buf_, *s, n.escaper);
      return {};
    }
    if (const std::int64_t* i = v.as_int()) {
      text = std::to_string(*i);
    } else if (const bool* b = v.as_bool()) {
      text = *b ? "true" : "false";
    } else if (v.as_list() != nullptr) {
      return std::unexpected(Fail(n, "cannot print a list"));
    } else if (v.as_record() != nullptr) {
      return std::unexpected(Fail(n, "cannot print a record"));
    }
    internal::AppendEscaped(buf_, text, n.escaper);
    return {};
  }

  std::expected<Value, platform::Error> Eval(const Node& n, const Expr& e) {
    if (e.func == nullptr) return EvalTerm(n, e.terms.front());
    std::vector<Value> args;
    args.reserve(e.terms.size());
    for (const Term& t : e.terms) {
      auto v = EvalTerm(n, t);
      if (!v) return v;
      args.push_back(std::move(*v));
    }
    auto result = (*e.func)(args);
    if (!result) {
      return std::unexpected(
          Fail(n, "error calling " + e.func_name + ": " + result.error().message()));
    }
    return result;
  }

  std::expected<Value, platform::Error> Field(const Node& n, const Value& v,
                                              const std::string& name) {
    const Record* r = v.as_record();
    if (r == nullptr) {
      return std::unexpected(Fail(n, "can't evaluate field " + name + " of a non-record"));
    }
    if (auto f = r->Field(name)) return std::move(*f);
    return std::unexpected(Fail(n, "can't evaluate field " + name));
  }

  std::expected<Value, platform::Error> EvalTerm(const Node& n, const Term& t) {
    switch (t.kind) {
      case Term::Kind::kDot:
        return frames_.back().value;
      case Term::Kind::kString:
        return Value::String(t.text);
      case Term::Kind::kInt:
        return Value::Int(t.number);
      case Term::Kind::kLoopVar: {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
          if (!it->loop) continue;
          if (t.text == "@index") return Value::Int(it->index);
          if (t.text == "@first") return Value::Bool(it->index == 0);
          return Value::Bool(it->last);
        }
        return std::unexpected(Fail(n, t.text + " outside a loop"));
      }
      case Term::Kind::kDotPath:
      case Term::Kind::kPath: {
        std::size_t k = 0;
        Value v;
        if (t.kind == Term::Kind::kDotPath) {
          v = frames_.back().value;
        } else {
          bool found = false;
          for (auto it = frames_.rbegin(); it != frames_.rend() && !found; ++it) {
            if (const Record* r = it->value.as_record()) {
              if (auto f = r->Field(t.path[0])) {
                v = std::move(*f);
                found = true;
              }
            }
          }
          if (!found) return std::unexpected(Fail(n, "can't evaluate field " + t.path[0]));
          k = 1;
        }
        for (; k < t.path.size(); ++k) {
          auto f = Field(n, v, t.path[k]);
          if (!f) return f;
          v = std::move(*f);
        }
        return v;
      }
    }
    return Value();
  }

  const std::string& name_;
  const Sink& out_;
  std::vector<Frame> frames_;
  std::string buf_;
};

}  // namespace

Template::Template(std::string name, std::shared_ptr<const FuncMap> funcs)
    : name_(std::move(name)), funcs_(std::move(funcs)) {}

Template::~Template() = default;

std::expected<std::shared_ptr<const Template>, platform::Error> Template::Parse(
    std::string name, std::string_view text, std::shared_ptr<const FuncMap> funcs) {
  std::shared_ptr<Template> t(new Template(std::move(name), std::move(funcs)));
  Parser parser(t->name_, t->funcs_.get());
  auto nodes = parser.Parse(text);
  if (!nodes) return std::unexpected(nodes.error());
  t->nodes_ = std::move(*nodes);
  return t;
}

std::expected<void, platform::Error> Template::Execute(const Value& data, const Sink& out) const {
  Executor ex(name_, out);
  return ex.Run(nodes_, data);
}

std::expected<std::string, platform::Error> Template::ExecuteToString(const Value& data) const {
  std::string s;
  auto ok = Execute(data, [&s](std::string_view piece) -> std::expected<void, platform::Error> {
    s += piece;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return s;
}

}  // namespace platform::tmpl
