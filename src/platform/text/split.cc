#include "platform/text/split.h"

namespace platform::text {

SplitView::iterator::iterator(std::string_view text, char sep)
    : rest_(text), piece_(text.substr(0, text.find(sep))), sep_(sep), done_(false) {}

SplitView::iterator& SplitView::iterator::operator++() {
  if (piece_.size() == rest_.size()) {
    // The last piece: no separator follows it.
    done_ = true;
    rest_ = {};
    piece_ = {};
    return *this;
  }
  rest_.remove_prefix(piece_.size() + 1);
  piece_ = rest_.substr(0, rest_.find(sep_));
  return *this;
}

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  for (std::string_view piece : SplitView(text, sep)) out.emplace_back(piece);
  return out;
}

}  // namespace platform::text
