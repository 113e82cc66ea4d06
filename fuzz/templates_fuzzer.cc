// The page templates with hostile values. Input: texts separated by NUL bytes: the site URL,
// the error message, the demo sites (separated by 0x01), then pairs of icon URL and format.
// Each page is rendered with these values and with a twin whose every non-empty text is "a"
// (so the same branches are taken), and both outputs are parsed as HTML. Promises: the two
// have the same elements, attributes and comments in the same order, so no value left its
// context; and every link, image and form address of the hostile page is relative or uses
// http, https or mailto.

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "pelorid/pages/page_info.h"
#include "pelorid/pages/templates.h"
#include "platform/template/template.h"

namespace {

using platform::tmpl::Template;
using platform::tmpl::Value;

// Every context a value can stand in, beyond what the pages use today.
constexpr std::string_view kContexts = R"(<!doctype html><html><head><title>{{URL}}</title>
<meta property="og:image" content="{{Best}}"></head><body>
<p title='{{URL}}' data-x={{URL}} class="{{#if Error}}{{Error}}{{/if}}">{{URL}}</p>
<a href="{{URL}}">a</a><a href='/icons?url={{URL}}&amp;x={{Host}}#{{URL}}'>b</a>
<a href={{URL}}>c</a><img src="{{Best}}" alt={{Host}}><form action="{{URL}}"></form>
<textarea>{{URL}}</textarea><ul>{{#each Icons}}<li><a href="{{URL}}">{{Format}}</a></li>{{/each}}</ul>
</body></html>)";

struct Page {
  std::string name;
  std::shared_ptr<const Template> tmpl;
};

const std::vector<Page>& Pages() {
  static const std::vector<Page> pages = [] {
    std::vector<Page> out;
    for (std::string_view name : {"icons.html", "index.html", "not_found.html"}) {
      auto t = pelorid::cachedTemplate(name, name);
      FUZZ_CHECK(t.has_value(), t.error().message());
      out.push_back({std::string(name), *t});
    }
    auto t = Template::Parse("contexts", kContexts, pelorid::templateFuncs());
    FUZZ_CHECK(t.has_value(), t.error().message());
    out.push_back({"contexts", *t});
    return out;
  }();
  return pages;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

// The page data from the input's texts, each passed through `text`.
template <typename F>
pelorid::pageInfo MakePage(const std::vector<std::string_view>& parts, F text) {
  pelorid::pageInfo page;
  page.URL = text(parts[0]);
  if (parts.size() > 1 && !parts[1].empty()) page.Error = platform::Error(text(parts[1]));
  if (parts.size() > 2 && !parts[2].empty()) {
    for (std::string_view site : Split(parts[2], '\x01')) page.DemoSites.push_back(text(site));
  }
  for (std::size_t i = 3; i < parts.size(); i += 2) {
    tessaron::Icon icon;
    icon.URL = text(parts[i]);
    icon.Format = i + 1 < parts.size() ? text(parts[i + 1]) : "";
    icon.Width = icon.Height = static_cast<std::int64_t>(parts[i].size());
    page.Icons.push_back(std::move(icon));
  }
  return page;
}

struct GumboFree {
  void operator()(GumboOutput* out) const { gumbo_destroy_output(&kGumboDefaultOptions, out); }
};

// The elements with their attribute names, and the comments, in document order.
void Skeleton(const GumboNode* node, std::string& out) {
  if (node->type == GUMBO_NODE_COMMENT) {
    out += "<!-->";
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT &&
      node->type != GUMBO_NODE_TEMPLATE) {
    return;
  }
  const GumboVector* children = &node->v.document.children;
  if (node->type != GUMBO_NODE_DOCUMENT) {
    const GumboElement& e = node->v.element;
    out += "<";
    out += e.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(e.tag);
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      out += " ";
      out += static_cast<const GumboAttribute*>(e.attributes.data[i])->name;
    }
    out += ">";
    children = &e.children;
  }
  for (unsigned i = 0; i < children->length; ++i) {
    Skeleton(static_cast<const GumboNode*>(children->data[i]), out);
  }
  if (node->type != GUMBO_NODE_DOCUMENT) out += "</>";
}

bool SafeAddress(std::string_view v) {
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
  const auto colon = v.find(':');
  if (colon == std::string_view::npos) return true;
  const auto end = v.find_first_of("/?#");
  if (end != std::string_view::npos && end < colon) return true;  // a relative reference
  std::string scheme(v.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void CheckAddresses(const GumboNode* node, const std::string& page) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
  const GumboVector* children = &node->v.document.children;
  if (node->type == GUMBO_NODE_ELEMENT) {
    const GumboElement& e = node->v.element;
    for (const char* name : {"href", "src", "action"}) {
      if (const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name)) {
        FUZZ_CHECK(SafeAddress(a->value), page + ": " + name + "=" + a->value);
      }
    }
    children = &e.children;
  }
  for (unsigned i = 0; i < children->length; ++i) {
    CheckAddresses(static_cast<const GumboNode*>(children->data[i]), page);
  }
}

std::string Render(const Page& p, const pelorid::pageInfo& info) {
  auto html = p.tmpl->ExecuteToString(pelorid::pageValue(info));
  FUZZ_CHECK(html.has_value(), p.name + ": " + html.error().message());
  return std::move(*html);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto parts = Split(std::string_view(reinterpret_cast<const char*>(bytes), size), '\0');
  if (parts.size() > 64) return 0;
  const auto hostile = MakePage(parts, [](std::string_view s) { return std::string(s); });
  const auto twin =
      MakePage(parts, [](std::string_view s) { return s.empty() ? std::string() : "a"; });

  for (const Page& p : Pages()) {
    const std::string html = Render(p, hostile);
    const std::unique_ptr<GumboOutput, GumboFree> doc(gumbo_parse(html.c_str()));
    const std::unique_ptr<GumboOutput, GumboFree> plain(gumbo_parse(Render(p, twin).c_str()));
    std::string got, want;
    Skeleton(doc->document, got);
    Skeleton(plain->document, want);
    FUZZ_CHECK(got == want, p.name + ": a value changed the page's structure:\n" + html);
    CheckAddresses(doc->document, p.name);
  }
  return 0;
}
