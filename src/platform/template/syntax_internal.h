#pragma once

// The parsed form of a template and the steps between its text and its output: the lexer cuts
// the text into tokens (lexer.cc), the parser builds the tree of nodes (parser.cc), the escaper
// follows the HTML through the tree and fixes how each value is escaped (escaper.cc), and the
// executor walks the tree with the data (executor.cc). Every step is a function of its inputs
// alone, safe to call from many threads at once.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/template/context_internal.h"
#include "platform/template/template.h"
#include "platform/template/value.h"

namespace platform::tmpl::internal {

// One piece of template source: literal text or the inside of an action.
struct Token {
  bool action = false;
  std::string text;
  int line = 1;
  int col = 1;
};

// One value in an action: the current context ("."), a name path ("a.b") or a path in the
// current context (".a.b"), quoted text, an integer, or a loop variable ("@index").
struct Term {
  enum class Kind { kDot, kPath, kDotPath, kString, kInt, kLoopVar };
  Kind kind = Kind::kDot;
  std::vector<std::string> path;  // kPath, kDotPath
  std::string text;               // kString; the name for kLoopVar
  std::int64_t number = 0;        // kInt
};

// What an action evaluates: a call of a function of the template's table, or one term.
struct Expr {
  const Function* func = nullptr;
  std::string func_name;
  std::vector<Term> terms;  // the arguments of a call, else exactly one
};

}  // namespace platform::tmpl::internal

namespace platform::tmpl {

struct Template::Node {
  enum class Kind { kText, kValue, kIf, kEach };
  Kind kind = Kind::kText;
  std::string text;  // kText: the literal; otherwise the action's source, for errors
  internal::Expr expr;
  internal::Escaper escaper;
  std::vector<Node> then;
  std::vector<Node> otherwise;
  int line = 0;
  int col = 0;
};

}  // namespace platform::tmpl

namespace platform::tmpl::internal {

using Node = Template::Node;

// "template: NAME:LINE: WHAT", the form of every error found before a template runs.
platform::Error ParseError(std::string_view name, int line, std::string_view what);

// Cuts the template text `text` into literal text and the insides of its actions, with the
// white space trimmed that "{{~" and "~}}" ask to trim; comments leave nothing. Fails on an
// unclosed or an empty action.
std::expected<std::vector<Token>, platform::Error> Lex(std::string_view name,
                                                       std::string_view text);

// The nodes that `tokens` spell, sections nested, calls bound to the functions of `funcs`
// (which may be null). Fails on a section that is not closed or is closed by the wrong end, an
// unknown section or loop variable, a loop variable outside a loop, an unknown function, more
// than one value without a function, a bad number or name, and unterminated quoted text.
std::expected<std::vector<Node>, platform::Error> ParseTokens(std::string_view name,
                                                              const std::vector<Token>& tokens,
                                                              const FuncMap* funcs);

// Follows the HTML through `nodes` from context `c` and fixes each value's escaper; returns the
// context after the last node. Fails where a value stands in a place that takes none, and on
// branches or loops that leave the HTML in another state than their siblings or their start.
std::expected<Context, platform::Error> ChooseEscapers(std::string_view name,
                                                       std::vector<Node>& nodes, Context c);

// Runs `nodes` with `data` as the outermost context and hands the output to `out` in pieces.
// Errors read "template: NAME:LINE:COL: executing at <ACTION>: what went wrong".
std::expected<void, platform::Error> ExecuteNodes(std::string_view name,
                                                  const std::vector<Node>& nodes, const Value& data,
                                                  const Sink& out);

}  // namespace platform::tmpl::internal
