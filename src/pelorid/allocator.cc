#include "pelorid/allocator.h"

#include <malloc.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <memory>

namespace pelorid {

void tuneAllocator() {
  // Every fetch allocates and frees tens of kilobytes on the fetch and discovery threads. With
  // glibc's defaults their arenas give memory back after each burst and fault it in again for
  // the next, which cost a fifth of the CPU of a discovery. Keep a margin instead; what a flood
  // of large bodies leaves behind is returned by freedMemoryReturner.
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

std::function<void()> freedMemoryReturner(boost::asio::any_io_executor executor) {
  auto pending = std::make_shared<std::atomic<bool>>(false);
  return [executor = std::move(executor), pending] {
    if (pending->exchange(true)) return;
    boost::asio::post(executor, [pending] {
      pending->store(false);
      // Small bodies live in the arenas of the threads that read them, and a flood leaves those
      // arenas full of freed chunks that no top-of-heap trim reaches: the bodies that come
      // later are large, in mappings of their own, and the budget counts only what is held.
      // malloc_trim gives the free pages of every arena back.
      malloc_trim(0);
    });
  };
}

}  // namespace pelorid
