#pragma once

#include <vector>

#include "tessaron/model/icon.h"

namespace tessaron {

// Orders `icons` in place: a stable sort by URL (byte-wise), then by byte count, then by size
// (width or height smaller comes first; reversed when `descending`). For sizes that compare
// consistently the result is by size, then fewer bytes first, then URL ascending. Each stable
// sort is insertion sort over blocks of 20 followed by SymMerge rounds, a fixed procedure, so
// icons whose sizes do not compare consistently (one wider, the other taller) also come out in
// one defined order.
void sortIcons(std::vector<Icon>& icons, bool descending);
// The same order over icons held elsewhere, without copying them.
void sortIcons(std::vector<const Icon*>& icons, bool descending);

}  // namespace tessaron
