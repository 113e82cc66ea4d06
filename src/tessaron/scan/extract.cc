#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/space.h"
#include "platform/text/utf8.h"
#include "tessaron/scan/scan.h"
#include "tessaron/scan/scan_internal.h"

namespace tessaron {
namespace {

using platform::url::Url;

const GumboVector* childrenOf(const GumboNode& node) {
  switch (node.type) {
    case GUMBO_NODE_DOCUMENT:
      return &node.v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node.v.element.children;
    default:
      return nullptr;
  }
}

bool isElement(const GumboNode& node, GumboTag tag) {
  return (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) &&
         node.v.element.tag == tag;
}

// The value of the first attribute named exactly `name`, or nullptr.
const char* attribute(const GumboNode& element, const char* name) {
  const GumboVector& attrs = element.v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (std::strcmp(attr->name, name) == 0) return attr->value;
  }
  return nullptr;
}

// Visits the nodes under `root` in document order, each with whether a head element encloses
// it, until `visit` returns true. Iterative: a hostile page may nest a million elements deep.
template <typename Visit>
void walk(const GumboNode& root, Visit visit) {
  std::vector<std::pair<const GumboNode*, bool>> stack{{&root, false}};
  while (!stack.empty()) {
    const auto [node, inHead] = stack.back();
    stack.pop_back();
    if (visit(*node, inHead)) return;
    const GumboVector* children = childrenOf(*node);
    if (children == nullptr) continue;
    const bool childrenInHead = inHead || isElement(*node, GUMBO_TAG_HEAD);
    for (unsigned i = children->length; i-- > 0;) {
      stack.emplace_back(static_cast<const GumboNode*>(children->data[i]), childrenInHead);
    }
  }
}

// Length of the Unicode white-space character at s[i] (UTF-8), or 0.
std::size_t whiteSpaceAt(std::string_view s, std::size_t i) {
  const platform::text::Utf8Char c = platform::text::DecodeUtf8(s.substr(i));
  return c.valid() && platform::text::IsUnicodeSpace(c.code) ? c.length : 0;
}

// `s` lower-cased as far as matching ASCII rel values needs: ASCII letters, and the two
// non-ASCII letters whose lower case is ASCII (U+0130 to "i", KELVIN SIGN U+212A to "k").
// Any other non-ASCII letter stays non-ASCII in lower case and so can never match anyway.
std::string lowerForRel(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "\xC4\xB0") == 0) {
      out += 'i';
      i += 1;
    } else if (s.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += 'k';
      i += 2;
    } else {
      out += platform::text::AsciiLower(s[i]);
    }
  }
  return out;
}

std::string_view schemeOr(const Url& u, std::string_view fallback) {
  return u.HasScheme() ? u.Scheme() : fallback;
}

// True when a token of the element's first rel attribute, lower-cased and split at Unicode
// white space, satisfies `matches` (which takes the token as a string_view).
template <typename Matches>
bool relHasToken(const GumboNode& link, Matches matches) {
  const char* rel = attribute(link, "rel");
  if (rel == nullptr || *rel == '\0') return false;
  const std::string lowered = lowerForRel(rel);
  for (std::size_t i = 0; i < lowered.size();) {
    if (const std::size_t n = whiteSpaceAt(lowered, i); n > 0) {
      i += n;
      continue;
    }
    std::size_t end = i;
    while (end < lowered.size() && whiteSpaceAt(lowered, end) == 0) ++end;
    if (matches(std::string_view(lowered).substr(i, end - i))) return true;
    i = end;
  }
  return false;
}

}  // namespace

std::vector<std::string> regexpQuoteMetaArray(std::span<const std::string_view> texts) {
  static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$";
  std::vector<std::string> quoted;
  for (std::string_view text : texts) {
    std::string q;
    for (char c : text) {
      if (kMeta.find(c) != std::string_view::npos) q += '\\';
      q += c;
    }
    quoted.push_back(std::move(q));
  }
  return quoted;
}

const std::regex& relMatcher() {
  static const std::regex matcher = [] {
    std::string alternatives;
    for (const std::string& q : regexpQuoteMetaArray(kIconRels)) {
      if (!alternatives.empty()) alternatives += '|';
      alternatives += q;
    }
    return std::regex("^(" + alternatives + ")$");
  }();
  return matcher;
}

std::string extractIconTag(const GumboNode& link) {
  const std::regex& matcher = relMatcher();
  const bool matched = relHasToken(link, [&matcher](std::string_view token) {
    return std::regex_match(token.begin(), token.end(), matcher);
  });
  if (!matched) return "";
  const char* href = attribute(link, "href");
  return href == nullptr ? "" : href;
}

std::string extractManifestTag(const Document& doc) {
  std::string href;
  walk(doc.root(), [&](const GumboNode& node, bool) {
    if (!isElement(node, GUMBO_TAG_LINK)) return false;
    const char* value = attribute(node, "href");
    if (value == nullptr || *value == '\0') return false;
    if (!relHasToken(node, [](std::string_view token) { return token == "manifest"; })) {
      return false;
    }
    href = value;
    return true;
  });
  return href;
}

std::vector<std::string> extractIconTags(const Document& doc) {
  std::vector<std::string> hrefs;
  walk(doc.root(), [&](const GumboNode& node, bool) {
    if (isElement(node, GUMBO_TAG_LINK) && attribute(node, "href") != nullptr &&
        attribute(node, "rel") != nullptr) {
      if (std::string href = extractIconTag(node); !href.empty()) hrefs.push_back(std::move(href));
    }
    return false;
  });
  return hrefs;
}

std::string extractBaseTag(const Document& doc) {
  std::string href;
  walk(doc.root(), [&](const GumboNode& node, bool inHead) {
    if (!inHead || !isElement(node, GUMBO_TAG_BASE)) return false;
    const char* value = attribute(node, "href");
    if (value == nullptr) return false;
    href = value;
    return true;
  });
  return href;
}

Url determineBaseURL(const Url& pageURL, const Document& doc) {
  const std::string href = extractBaseTag(doc);
  if (href.empty()) return pageURL;
  auto ref = Url::Parse(href);
  if (!ref) return pageURL;
  // As browsers do: the base element's href counts from the page, so "/static/" and
  // "assets/" name directories on the page's host.
  auto base = pageURL.Resolve(*ref);
  if (!base) return pageURL;
  return *std::move(base);
}

std::expected<std::string, platform::Error> absoluteURL(const Url& base, std::string_view ref) {
  auto r = Url::Parse(ref);
  if (!r) return std::unexpected(r.error());
  Url b = base;
  b.RemoveUserInfo();
  // A scheme from a valid URL, or "http": setting it cannot fail.
  (void)b.SetScheme(schemeOr(base, "http"));
  const std::string scheme(b.Scheme());
  if (r->HasScheme() || r->HasAuthority()) {
    // An icon is fetched the way the page was, whatever scheme the link names.
    (void)r->SetScheme(scheme);
    const std::string_view path = r->Path();
    // An opaque reference ("data:...") keeps its opaque part and stays host-less.
    if (!r->HasAuthority() && !path.empty() && !path.starts_with('/')) {
      return std::string(r->String());
    }
    // A reference without a host, an empty authority included ("file:///x", "///x"), names a
    // file on the base's host.
    if (r->Host().empty() && b.HasAuthority()) {
      if (auto set = r->SetHostAndPort(b.HostAndPort()); !set) {
        return std::unexpected(set.error());
      }
    }
  }
  auto resolved = b.Resolve(*r);
  if (!resolved) return std::unexpected(resolved.error());
  return std::string(resolved->String());
}

std::string urlFromBase(const Url& base, std::string_view path) {
  Url u = base;
  u.SetPath(path);
  if (!u.HasScheme()) (void)u.SetScheme("http");
  return std::string(u.String());
}

std::expected<PageLinks, platform::Error> scanPage(const Url& pageURL, std::string_view html) {
  auto doc = docFromHTML(html);
  if (!doc) return std::unexpected(doc.error());
  const Url base = determineBaseURL(pageURL, *doc);

  PageLinks found;
  std::vector<std::string>& links = found.icons;
  for (std::string_view path : kDefaultIconPaths) links.push_back(urlFromBase(base, path));
  for (const std::string& href : extractIconTags(*doc)) {
    if (auto u = absoluteURL(base, href)) links.push_back(*std::move(u));
  }
  // Sort, then drop neighbours: n log n even for a page that declares thousands of links.
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());

  if (const std::string href = extractManifestTag(*doc); !href.empty()) {
    if (auto u = absoluteURL(base, href)) found.manifest = *std::move(u);
  }
  return found;
}

std::expected<std::vector<std::string>, platform::Error> findIconLinks(const Url& pageURL,
                                                                       std::string_view html) {
  auto found = scanPage(pageURL, html);
  if (!found) return std::unexpected(found.error());
  return std::move(found->icons);
}

std::expected<std::vector<std::string>, platform::Error> defaultIconURLs(std::string_view siteURL) {
  auto site = Url::Parse(siteURL);
  if (!site) return std::unexpected(site.error());
  return defaultIconURLs(*site);
}

std::expected<std::vector<std::string>, platform::Error> defaultIconURLs(const Url& site) {
  std::vector<std::string> urls;
  for (std::string_view path : kDefaultIconPaths) {
    auto u = absoluteURL(site, path);
    if (!u) return std::unexpected(u.error());
    urls.push_back(*std::move(u));
  }
  return urls;
}

}  // namespace tessaron
