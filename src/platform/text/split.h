#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// The pieces of `text` between its `sep`s, cut as Split cuts them, as views into `text` that
// are found one at a time while a loop walks them: nothing is allocated. `text` must outlive
// the range and its pieces. A forward range:
//   for (std::string_view entry : SplitView(list, ',')) { ... }
class SplitView {
 public:
  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    // A forward iterator to ranges; to older algorithms an input iterator, as pieces are
    // values, not references.
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;

    // The end of every range.
    iterator() = default;

    std::string_view operator*() const { return piece_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const {
      return done_ == other.done_ && (done_ || rest_.data() == other.rest_.data());
    }

   private:
    friend class SplitView;
    iterator(std::string_view text, char sep);

    // From the start of the current piece to the end of the text.
    std::string_view rest_;
    std::string_view piece_;
    char sep_ = ',';
    bool done_ = true;
  };

  SplitView(std::string_view text, char sep) : text_(text), sep_(sep) {}

  iterator begin() const { return iterator(text_, sep_); }
  iterator end() const { return iterator(); }

 private:
  std::string_view text_;
  char sep_;
};

// `text` split at every `sep`: n separators give n + 1 pieces, empty ones kept, nothing
// trimmed, so "" gives {""} and "a,,b" gives {"a", "", "b"}.
std::vector<std::string> Split(std::string_view text, char sep);

}  // namespace platform::text
