/*
 * Drives the template engine from text to output: a template is parsed, run against a tree of
 * values, and the exact output or a part of the error message is compared. Tests that expect
 * output go through Render, which parses and executes in one step. Tests that expect an error call
 * Parse or Execute themselves, because the stage matters: bad syntax and places unfit for a value
 * must fail in Parse, while faults that depend on the data appear only in Execute. The cases sit
 * in tables, and SCOPED_TRACE names the failing row.
 */
#include "platform/template/template.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::tmpl {
namespace {

using Fields = std::map<std::string, Value, std::less<>>;

// The fields move into a const record behind a shared pointer, so a template can read them by name
// but not change them. Records nest, because a field may itself hold the result of Rec.
Value Rec(Fields fields) { return Value::Of(std::make_shared<const MapRecord>(std::move(fields))); }

// ASSERT macros work only in functions that return void, so a failure is recorded with ADD_FAILURE
// and an empty string is returned. A case that expects empty output therefore still fails when
// parsing or execution goes wrong. A null funcs means that the template has no functions to call.
std::string Render(std::string_view text, const Value& data,
                   std::shared_ptr<const FuncMap> funcs = nullptr) {
  auto t = Template::Parse("t.html", text, std::move(funcs));
  if (!t) {
    ADD_FAILURE() << t.error().message();
    return "";
  }
  auto out = (*t)->ExecuteToString(data);
  if (!out) {
    ADD_FAILURE() << out.error().message();
    return "";
  }
  return *out;
}

// Each value lands where a browser would read it as text, attribute, URL or query part; a
// wrong context choice lets the hostile value break out of its place or run script.
TEST(TemplateEscaping, EscapesEachValueForWhereItStands) {
  const std::string kQuotes = "\" onmouseover=\"alert(1)";
  const std::string kScript = "<script>alert('x')</script>";
  const std::string kJS = "javascript:alert(1)";
  // This URL has a permitted scheme, so it gets past the scheme check and tests the encoding
  // instead: its quote must become %22 and its angle brackets %3C and %3E, or it would end the
  // attribute.
  const std::string kIconURL = "http://evil.example/i.png\"><script>alert(1)</script>";
  // The value is the whole data, so {{.}} prints it. Escapes follow the place: "&" in a whole URL
  // stays a separator and is only written as &amp; for the attribute, but in a query value it
  // becomes %26, as it would otherwise start a new parameter. A refused scheme yields the harmless
  // fragment #ZgotmplZ. An empty unquoted value needs a filler too, because in "value= name=q" a
  // browser would read name=q as the value.
  struct {
    std::string_view name;
    std::string_view tmpl;
    std::string value;
    std::string_view want;
  } cases[] = {
      {"text", "<p>{{.}}</p>", kScript, "<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</p>"},
      {"title", "<title>Icons of {{.}}</title>", kScript,
       "<title>Icons of &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</title>"},
      {"textarea", "<textarea>{{.}}</textarea>", "</textarea><b>",
       "<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>"},
      {"double-quoted attribute", "<input value=\"{{.}}\">", kQuotes,
       "<input value=\"&#34; onmouseover=&#34;alert(1)\">"},
      {"single-quoted attribute", "<input value='{{.}}'>", "' autofocus x='",
       "<input value='&#39; autofocus x=&#39;'>"},
      {"unquoted attribute", "<input value={{.}}>", "a onfocus=alert(1)",
       "<input value=a&#32;onfocus&#61;alert(1)>"},
      {"empty unquoted attribute", "<input value={{.}} name=q>", "",
       "<input value=ZgotmplZ name=q>"},
      {"href with javascript", "<a href=\"{{.}}\">x</a>", kJS, "<a href=\"#ZgotmplZ\">x</a>"},
      {"href with upper-case scheme and blanks", "<a href=\"{{.}}\">x</a>", " JavaScript:alert(1)",
       "<a href=\"#ZgotmplZ\">x</a>"},
      {"src with data URL", "<img src=\"{{.}}\">", "data:image/svg+xml,<svg onload=alert(1)>",
       "<img src=\"#ZgotmplZ\">"},
      {"hostile icon URL in src", "<img src=\"{{.}}\">", kIconURL,
       "<img src=\"http://evil.example/i.png%22%3E%3Cscript%3Ealert%281%29%3C/script%3E\">"},
      {"URL with query kept", "<a href=\"{{.}}\">", "https://example.com/a?b=1&c=2",
       "<a href=\"https://example.com/a?b=1&amp;c=2\">"},
      {"unquoted href", "<a href={{.}}>", kJS, "<a href=#ZgotmplZ>"},
      {"namespaced href", "<use xlink:href=\"{{.}}\">", kJS, "<use xlink:href=\"#ZgotmplZ\">"},
      {"custom URL attribute", "<x-icon data-src=\"{{.}}\">", kJS,
       "<x-icon data-src=\"#ZgotmplZ\">"},
      {"query value", "<a href=\"/icons?url={{.}}\">", "a.example&size=1 \"x\"",
       "<a href=\"/icons?url=a.example%26size%3D1%20%22x%22\">"},
      {"query value with a scheme", "<a href=\"/icons?url={{.}}\">", kJS,
       "<a href=\"/icons?url=javascript%3Aalert%281%29\">"},
      {"fragment value", "<a href=\"#{{.}}\">", "a b", "<a href=\"#a%20b\">"},
      // After a literal path the scheme is fixed, so only unsafe characters are encoded.
      {"path after a literal", "<a href=\"/x/{{.}}\">", "javascript:a b",
       "<a href=\"/x/javascript:a%20b\">"},
      {"plain attribute holding a URL", "<meta content=\"{{.}}\">", kJS,
       "<meta content=\"javascript:alert(1)\">"},
      {"text after a closed script", "<script>var a = 1 < 2;</script><p>{{.}}</p>", "<b>",
       "<script>var a = 1 < 2;</script><p>&lt;b&gt;</p>"},
      {"attribute after a quoted URL", "<a href=\"/x?a=b\" title=\"{{.}}\">", "\"",
       "<a href=\"/x?a=b\" title=\"&#34;\">"},
      {"after a comment", "<!-- <a href=\" --><p>{{.}}</p>", "<", "<!-- <a href=\" --><p>&lt;</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.tmpl, Value::String(c.value)), c.want);
  }
}

TEST(TemplateEscaping, SecondValueInAURLFollowsTheLiteralParts) {
  // Site opens the URL, so its scheme is checked and refused. Q follows the "?", so it is encoded
  // as a query value and "a&b" becomes "a%26b". Q is also the condition of the first template;
  // being non-empty, it selects the branch with Site.
  Value data = Rec({{"Site", Value::String("javascript:x")}, {"Q", Value::String("a&b")}});
  // Branches that end in different parts of a URL are fine until a '?' settles the part.
  EXPECT_EQ(Render("<a href=\"{{#if Q}}{{Site}}{{else}}#top{{/if}}?q={{Q}}\">", data),
            "<a href=\"#ZgotmplZ?q=a%26b\">");
  EXPECT_EQ(Render("<a href=\"{{Site}}?q={{Q}}\">", data), "<a href=\"#ZgotmplZ?q=a%26b\">");
  // The literal &amp; is copied as it stands, and the value after it still counts as part of the
  // query.
  EXPECT_EQ(Render("<a href=\"/icon?size=1&amp;url={{Q}}\">", data),
            "<a href=\"/icon?size=1&amp;url=a%26b\">");
}

// A value where the engine cannot make it safe is refused when the template is parsed, not
// written into the page.
TEST(TemplateEscaping, RefusesPlacesItCannotEscapeAndUnbalancedHTML) {
  // The last rows hold no action at all: a template that ends inside a tag's value, a comment or a
  // title is refused for that alone. Branches must agree on where they end: after "/x?" a value
  // would be a query part and after "/y" a path part, so no single encoding fits the value that
  // follows. The body of an each may run any number of times, so it has to end in the same place
  // where it starts.
  struct {
    std::string_view tmpl;
    std::string_view want_in_error;
  } cases[] = {
      {"<script>var x = \"{{.}}\";</script>", "script or style"},
      {"<style>p { color: {{.}} }</style>", "script or style"},
      {"<a onclick=\"go('{{.}}')\">", "event handler"},
      {"<p style=\"color: {{.}}\">", "style attribute"},
      {"<img srcset=\"{{.}}\">", "srcset"},
      {"<!-- {{.}} -->", "comment"},
      {"<{{.}}>", "tag that has just been opened"},
      {"<p {{.}}>", "a tag"},
      {"<p class{{.}}>", "attribute name"},
      {"<title>x</titl{{.}}", "closing tag"},
      {"<a href=\"{{#if .}}/x?{{else}}/y{{/if}}{{.}}\">", "depends on an earlier branch"},
      {"<p{{#if .}}>{{/if}}</p>", "branches"},
      {"{{#each .}}<p class=\"{{/each}}\">", "does not end where it starts"},
      {"<a href=\"x", "ends inside an attribute value"},
      {"<!-- open", "ends inside a comment"},
      {"<title>x", "ends inside the text of a title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    auto t = Template::Parse("bad.html", c.tmpl);
    // error() may be read only when there is no value, so the test stops here if the template was
    // accepted.
    ASSERT_FALSE(t.has_value());
    EXPECT_NE(t.error().message().find(c.want_in_error), std::string::npos) << t.error().message();
    EXPECT_TRUE(t.error().message().starts_with("template: bad.html:")) << t.error().message();
  }
}

TEST(TemplateSyntax, RejectsMalformedActions) {
  // Twice exists so that the row with the open quote can call a known function and fail for its
  // quoted text alone.
  auto funcs = std::make_shared<const FuncMap>(
      FuncMap{{"Twice", [](std::span<const Value>) -> std::expected<Value, platform::Error> {
                 return Value();
               }}});
  struct {
    std::string_view tmpl;
    std::string_view want;
  } cases[] = {
      {"a\n{{#if .}}", "template: t.html:2: unclosed {{#if}}"},
      {"{{/each}}", "template: t.html:1: unexpected {{/each}}"},
      {"{{#if .}}{{/each}}", "unexpected {{/each}} in {{#if}}"},
      {"{{else}}", "unexpected {{else}}"},
      {"{{Nope 1}}", "function \"Nope\" not defined"},
      {"{{@index}}", "@index outside {{#each}}"},
      {"{{#each .}}{{else}}{{@first}}{{/each}}", "@first outside {{#each}}"},
      {"{{a..b}}", "bad name"},
      {"{{}}", "empty action"},
      {"x {{.", "unclosed action"},
      {"{{#with .}}", "unknown section"},
      {"{{Twice \"a}}", "unterminated quoted text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    auto t = Template::Parse("t.html", c.tmpl, funcs);
    ASSERT_FALSE(t.has_value());
    EXPECT_NE(t.error().message().find(c.want), std::string::npos) << t.error().message();
  }
}

TEST(TemplateSections, IfEachLookupAndTrimming) {
  // Builds one list element. It has no Title field, which lets a row below show that the name is
  // found in the enclosing record.
  auto item = [](std::string name, std::int64_t n) {
    return Rec({{"Name", Value::String(std::move(name))}, {"N", Value::Int(n)}});
  };
  // The elements of Sites are plain strings, so {{.}} prints them directly. "y&z" appears in both
  // a query value and text, and must come out as y%26z in one and y&amp;z in the other.
  Value data = Rec({
      {"Title", Value::String("T")},
      {"Items", Value::Of(Value::List{item("a", 1), item("b", 2), item("c", 3)})},
      {"Sites", Value::Of(Value::List{Value::String("x.example"), Value::String("y&z")})},
      {"None", Value::Of(Value::List{})},
      {"Flag", Value::Bool(false)},
      {"Nested", Rec({{"Inner", Value::String("deep")}})},
  });
  // An empty list takes the else part, and a non-empty string counts as true. A "~" removes the
  // white space on its own side of the action, line breaks included, so the indented list comes
  // out as one line.
  struct {
    std::string_view tmpl;
    std::string_view want;
  } cases[] = {
      {"{{#if Flag}}yes{{else}}no{{/if}}", "no"},
      {"{{#if Title}}yes{{/if}}", "yes"},
      {"{{#each Items}}{{@index}}:{{Name}}={{N}}{{#if @last}}.{{else}}, {{/if}}{{/each}}",
       "0:a=1, 1:b=2, 2:c=3."},
      // A name the element lacks is looked up in the enclosing contexts.
      {"{{#each Items}}{{Title}}{{.Name}}{{/each}}", "TaTbTc"},
      {"{{#each None}}x{{else}}empty{{/each}}", "empty"},
      {"{{#each Sites}}<a href=\"/icons?url={{.}}\">{{.}}</a>{{#if @first}}|{{/if}}{{/each}}",
       "<a href=\"/icons?url=x.example\">x.example</a>|"
       "<a href=\"/icons?url=y%26z\">y&amp;z</a>"},
      {"{{Nested.Inner}}", "deep"},
      {"<ul>\n  {{~#each Items~}}\n  <li>{{Name}}</li>\n  {{~/each~}}\n</ul>",
       "<ul><li>a</li><li>b</li><li>c</li></ul>"},
      {"a{{! a comment }}b", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(Render(c.tmpl, data), c.want);
  }
}

TEST(TemplateFunctions, CallsWithArgumentsAndReportsFailuresWithTheirPlace) {
  auto funcs = std::make_shared<const FuncMap>(
      FuncMap{{"Half",
               [](std::span<const Value> args) -> std::expected<Value, platform::Error> {
                 // The size is tested first, since args[0] on an empty span is undefined. as_int
                 // gives a null pointer for a value that is no integer, which is how the string S
                 // ends up in the error.
                 if (args.size() != 1 || args[0].as_int() == nullptr) {
                   return std::unexpected(platform::Error("want one integer"));
                 }
                 // Integer division drops the remainder: 57 gives 28 and 9 gives 4.
                 return Value::Int(*args[0].as_int() / 2);
               }},
              {"Year", [](std::span<const Value>) -> std::expected<Value, platform::Error> {
                 return Value::Int(2024);
               }}});
  Value data = Rec({{"W", Value::Int(57)}, {"S", Value::String("s")}});
  // Covers a call with a field as argument, a call without arguments and a call with a literal
  // number.
  EXPECT_EQ(Render("<img width=\"{{Half W}}\"> {{Year}} {{Half 9}}", data, funcs),
            "<img width=\"28\"> 2024 4");

  // The output before the failing action reaches the sink; the error names the action.
  struct {
    // Positions count from 1 and point at the opening braces: two blanks on the second line give
    // 2:3, and the nine characters of "<p>ok</p>" give 1:10. A bare name such as Missing may be a
    // field, so it can fail only once the data is known, unlike {{Nope 1}}, which Parse refuses.
    std::string_view tmpl;
    std::string_view want_error;
  } cases[] = {
      {"<p>ok</p>\n  {{Half S}}",
       "template: t.html:2:3: executing at <{{Half S}}>: "
       "error calling Half: want one integer"},
      {"<p>ok</p>{{Missing}}",
       "template: t.html:1:10: executing at <{{Missing}}>: "
       "can't evaluate field Missing"},
      {"<p>ok</p>{{S.Sub}}", "can't evaluate field Sub of a non-record"},
      {"<p>ok</p>{{#each S}}{{/each}}", "range over a value that is no list"},
      {"<p>ok</p>{{.}}", "cannot print a record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    // funcs is copied and not moved, because each row needs it again.
    auto t = Template::Parse("t.html", c.tmpl, funcs);
    ASSERT_TRUE(t.has_value()) << t.error().message();
    std::string written;
    // The sink appends, so the test does not depend on how many pieces the output arrives in.
    auto ok = (*t)->Execute(data, [&written](std::string_view s) -> std::expected<void, Error> {
      written += s;
      return {};
    });
    ASSERT_FALSE(ok.has_value());
    EXPECT_NE(ok.error().message().find(c.want_error), std::string::npos) << ok.error().message();
    EXPECT_TRUE(written.starts_with("<p>ok</p>")) << written;
  }
}

TEST(TemplateOutput, SinkFailureStopsExecution) {
  auto t = Template::Parse("t.html", "{{#each .}}{{.}}{{/each}}");
  ASSERT_TRUE(t.has_value());
  // The full output would be 2000 times 10, or 20,000 bytes, which leaves room for many writes if
  // the engine went on after a refusal.
  Value::List many(2000, Value::String("0123456789"));
  int calls = 0;
  auto ok =
      (*t)->Execute(Value::Of(many), [&calls](std::string_view) -> std::expected<void, Error> {
        ++calls;
        return std::unexpected(Error("gone"));
      });
  ASSERT_FALSE(ok.has_value());
  // The sink's own error comes back unchanged, without the template name and position that a
  // failing function's error gets.
  EXPECT_EQ(ok.error().message(), "gone");
  // Exactly one call shows both that the sink was reached and that it was not tried again after it
  // failed.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform::tmpl
