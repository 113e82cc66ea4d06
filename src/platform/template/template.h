#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/template/value.h"

namespace platform::tmpl {

// Receives the output of a template piece by piece; a failure stops the execution.
using Sink = std::function<std::expected<void, platform::Error>(std::string_view)>;

// An HTML template whose values are escaped for the place where they stand.
//
// Syntax (Mustache-like):
//   {{Name}}, {{Name.Sub}}  a value: the first enclosing context, innermost first, that has
//                           the field or operation Name; then Sub of that
//   {{.}}, {{.Name}}        the current context, or one of its fields
//   {{Func arg ...}}        a call of a function of the template's table; arguments are values
//                           as above, "quoted text" or integers
//   {{#if v}}..{{else}}..{{/if}}      the first part when v is truthy (Value::Truthy)
//   {{#each v}}..{{else}}..{{/each}}  the first part once per element of list v, with the
//                           element as the current context and @index, @first and @last
//                           set; the second part when v is empty
//   {{! comment }}          nothing
//   {{~ and ~}}             trim the white space before or after the action
//
// When the template is parsed, the engine follows its literal text as an HTML parser would and
// fixes how each value is escaped: as text (also inside <title>), as a quoted or unquoted
// attribute value, as a URL (in href, src, action and the like: a scheme other than http,
// https or mailto becomes "#ZgotmplZ", unsafe characters are percent-encoded), or as a part of
// a URL's query or fragment (fully percent-encoded). Values inside <script>, <style>, event
// handler, style and srcset attributes, comments, tag names or attribute names are refused,
// as are branches that leave the HTML in different states.
//
// A parsed template is immutable: executing it from many threads at once is safe.
class Template {
 public:
  // Parses `text` as the template `name`, whose calls may use the functions of `funcs` (which
  // may be null). Errors read "template: NAME:LINE: what went wrong".
  static std::expected<std::shared_ptr<const Template>, platform::Error> Parse(
      std::string name, std::string_view text, std::shared_ptr<const FuncMap> funcs = nullptr);

  ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  const std::string& name() const { return name_; }

  // Runs the template with `data` as the outermost context and hands the output to `out` as
  // it is made. On failure the output made before the failing action has been handed over and
  // the error reads "template: NAME:LINE:COL: executing at <ACTION>: what went wrong".
  std::expected<void, platform::Error> Execute(const Value& data, const Sink& out) const;

  // Execute into a string; on failure the partial output is lost.
  std::expected<std::string, platform::Error> ExecuteToString(const Value& data) const;

  struct Node;

 private:
  Template(std::string name, std::shared_ptr<const FuncMap> funcs);

  std::string name_;
  std::shared_ptr<const FuncMap> funcs_;
  std::vector<Node> nodes_;
};

}  // namespace platform::tmpl
