#pragma once

// The page scan's helpers, for its own files and its tests.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/url/url.h"

struct GumboInternalNode;    // GumboNode of <gumbo.h>
struct GumboInternalOutput;  // GumboOutput of <gumbo.h>

namespace tessaron {

// What one parse may use before it is given up. A hostile page can make an HTML5 tree builder
// work quadratically (thousands of nested elements each search the whole stack of open
// elements) or allocate tens of bytes of tree per byte of input.
struct ParseLimits {
  // Memory held by the parser at any one time.
  std::size_t maxBytes = std::size_t{256} << 20;
  // CPU time of the parsing thread.
  std::chrono::nanoseconds maxCPU = std::chrono::seconds(3);
};

class Document;

// docFromHTML: `html` (UTF-8) parsed as an HTML5 document. Fails with "tessaron: could not
// parse html" when the parser yields no document or exceeds `limits`.
std::expected<Document, platform::Error> docFromHTML(std::string_view html,
                                                     ParseLimits limits = {});

// A parsed HTML document. Owns every allocation of the parse; move-only.
class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document node; valid while this Document lives.
  const GumboInternalNode& root() const;

  struct Arena;

 private:
  friend std::expected<Document, platform::Error> docFromHTML(std::string_view, ParseLimits);
  Document(std::unique_ptr<Arena> arena, GumboInternalOutput* output);

  std::unique_ptr<Arena> arena_;
  GumboInternalOutput* output_;  // lives in arena_
};

// determineBaseURL: the href of extractBaseTag resolved against `pageURL`; `pageURL` itself
// when the href is empty, does not parse or cannot be resolved.
platform::url::Url determineBaseURL(const platform::url::Url& pageURL, const Document& doc);

// extractBaseTag: the "href" of the first base element with an href inside the head, in
// document order; "" when there is none.
std::string extractBaseTag(const Document& doc);

// extractIconTags: for every link element with an href and a rel, in document order, the text
// of extractIconTag when it is not empty; duplicates are kept.
std::vector<std::string> extractIconTags(const Document& doc);

// extractManifestTag: the non-empty "href" of the first link element whose first rel
// attribute, lower-cased and split at Unicode white space, holds the token "manifest"; "" when
// there is none.
std::string extractManifestTag(const Document& doc);

// extractIconTag: the "href" of `link`, as the parser gave it, when the first rel attribute,
// lower-cased and split at Unicode white space, holds a token that the rel matcher accepts;
// otherwise "".
std::string extractIconTag(const GumboInternalNode& link);

// absoluteURL: `ref` resolved against `base`. The result always takes the base's scheme
// ("http" when the base has none), replacing any scheme that `ref` names; a `ref` with a scheme or
// an authority but no host ("file:///x", "http:///x", "///x") takes the base's host and port; one
// with an opaque path ("data:...") keeps it and stays host-less. Everything else follows RFC 3986
// section 5.2, so relative paths count from the base's directory. The base's user information is
// never taken. Fails with the parser's error when `ref` does not parse.
std::expected<std::string, platform::Error> absoluteURL(const platform::url::Url& base,
                                                        std::string_view ref);

// urlFromBase: `base` with its path replaced by `path`, and the scheme "http" when it has
// none; user information, host, port, query and fragment stay.
std::string urlFromBase(const platform::url::Url& base, std::string_view path);

// regexpQuoteMetaArray: each text with the regular-expression metacharacters escaped.
std::vector<std::string> regexpQuoteMetaArray(std::span<const std::string_view> texts);

// The rel matcher: "^(icon|apple-touch-icon|apple-touch-icon-precomposed)$", built once.
const std::regex& relMatcher();

}  // namespace tessaron
