#include "tessaron/model/sorting.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tessaron {
namespace {

// The stable sort behind sortIcons. Every comparison and every move below is part of the
// contract: with an order that is not a strict weak ordering, another stable sort (even a
// correct one) gives a different result. `less(x, y)` tells whether x must come before y.
// T is Icon or a pointer to one; `less` compares the icons either way.
template <class T, class Less>
class StableSorter {
 public:
  StableSorter(std::vector<T>& data, Less less) : data_(data), less_(less) {}

  void Sort() {
    const std::size_t n = data_.size();
    std::size_t blockSize = 20;
    std::size_t a = 0;
    std::size_t b = blockSize;
    while (b <= n) {
      insertionSort(a, b);
      a = b;
      b += blockSize;
    }
    insertionSort(a, n);

    while (blockSize < n) {
      a = 0;
      b = 2 * blockSize;
      while (b <= n) {
        symMerge(a, a + blockSize, b);
        a = b;
        b += 2 * blockSize;
      }
      if (std::size_t m = a + blockSize; m < n) symMerge(a, m, n);
      blockSize *= 2;
    }
  }

 private:
  static const Icon& icon(const Icon& i) { return i; }
  static const Icon& icon(const Icon* i) { return *i; }
  bool lessAt(std::size_t i, std::size_t j) const { return less_(icon(data_[i]), icon(data_[j])); }
  void swapAt(std::size_t i, std::size_t j) { std::swap(data_[i], data_[j]); }

  // Each element moves left while it comes before its left neighbour.
  void insertionSort(std::size_t a, std::size_t b) {
    for (std::size_t i = a + 1; i < b; ++i) {
      for (std::size_t j = i; j > a && lessAt(j, j - 1); --j) swapAt(j, j - 1);
    }
  }

  // Merges the sorted runs [a, m) and [m, b) in place.
  void symMerge(std::size_t a, std::size_t m, std::size_t b) {
    // A run of one element is inserted into the other run by binary search instead of
    // recursing.
    if (m - a == 1) {
      // The lowest i in [m, b) whose element does not come before data[a], or b.
      std::size_t i = m;
      std::size_t j = b;
      while (i < j) {
        const std::size_t h = (i + j) / 2;
        if (lessAt(h, a)) {
          i = h + 1;
        } else {
          j = h;
        }
      }
      for (std::size_t k = a; k + 1 < i; ++k) swapAt(k, k + 1);
      return;
    }
    if (b - m == 1) {
      // The lowest i in [a, m) whose element data[m] comes before, or m.
      std::size_t i = a;
      std::size_t j = m;
      while (i < j) {
        const std::size_t h = (i + j) / 2;
        if (!lessAt(m, h)) {
          i = h + 1;
        } else {
          j = h;
        }
      }
      for (std::size_t k = m; k > i; --k) swapAt(k, k - 1);
      return;
    }

    const std::size_t mid = (a + b) / 2;
    const std::size_t n = mid + m;
    std::size_t start;
    std::size_t r;
    if (m > mid) {
      start = n - b;
      r = mid;
    } else {
      start = a;
      r = m;
    }
    const std::size_t p = n - 1;
    while (start < r) {
      const std::size_t c = (start + r) / 2;
      if (!lessAt(p - c, c)) {
        start = c + 1;
      } else {
        r = c;
      }
    }

    const std::size_t end = n - start;
    if (start < m && m < end) rotate(start, m, end);
    if (a < start && start < mid) symMerge(a, start, mid);
    if (mid < end && end < b) symMerge(mid, end, b);
  }

  // Exchanges the blocks [a, m) and [m, b).
  void rotate(std::size_t a, std::size_t m, std::size_t b) {
    std::rotate(data_.begin() + static_cast<std::ptrdiff_t>(a),
                data_.begin() + static_cast<std::ptrdiff_t>(m),
                data_.begin() + static_cast<std::ptrdiff_t>(b));
  }

  std::vector<T>& data_;
  Less less_;
};

template <class T, class Less>
void stableSort(std::vector<T>& icons, Less less) {
  StableSorter<T, Less>(icons, less).Sort();
}

bool byURL(const Icon& a, const Icon& b) { return a.URL < b.URL; }
bool byBytes(const Icon& a, const Icon& b) { return a.Bytes < b.Bytes; }
// Not a strict weak ordering: of two icons where one is wider and the other taller, each comes
// before the other.
bool byWidthHeight(const Icon& a, const Icon& b) {
  return a.Width < b.Width || a.Height < b.Height;
}

template <class T>
void sortInOrder(std::vector<T>& icons, bool descending) {
  stableSort(icons, byURL);
  stableSort(icons, byBytes);
  if (descending) {
    stableSort(icons, [](const Icon& a, const Icon& b) { return byWidthHeight(b, a); });
  } else {
    stableSort(icons, byWidthHeight);
  }
}

}  // namespace

void sortIcons(std::vector<Icon>& icons, bool descending) { sortInOrder(icons, descending); }

void sortIcons(std::vector<const Icon*>& icons, bool descending) { sortInOrder(icons, descending); }

}  // namespace tessaron
