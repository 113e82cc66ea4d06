#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <functional>

namespace pelorid {

// Tunes glibc's allocator for the service; call it once, before any thread starts.
void tuneAllocator();

// How many bytes of response bodies given back make a reason to return freed memory.
inline constexpr std::size_t kReturnFreedMemoryEvery = 64 << 20;

// A function that returns to the system the memory glibc's allocator keeps after it was freed
// (malloc_trim), run on `executor`: each call asks for one such return, and calls made while one
// is pending or running are folded into it. Safe to call from any thread.
std::function<void()> freedMemoryReturner(boost::asio::any_io_executor executor);

}  // namespace pelorid
