# Warnings and sanitizers for every target of the project, set once at the top directory so that
# no component repeats them.
add_compile_options(-Wall -Wextra -Wshadow)
# g++ 12 at -O2 reports a string built with operator+ from a literal as an overlapping memcpy of
# 2^63 bytes: a false alarm of that compiler (GCC bug 105329), fixed in g++ 13.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
if(PELORID_SANITIZE)
  # g++ 12 reports asio's coroutine-frame allocator as mismatched new/delete under the
  # sanitizers: a false alarm of that compiler (GCC bug 109224).
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -Wno-mismatched-new-delete)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PELORID_TSAN)
  if(PELORID_SANITIZE)
    message(FATAL_ERROR "PELORID_TSAN and PELORID_SANITIZE exclude each other: use two build directories")
  endif()
  # The same coroutine-frame false alarm of g++ 12 as under ASan.
  add_compile_options(-O1 -fsanitize=thread -fno-omit-frame-pointer -Wno-mismatched-new-delete)
  add_link_options(-fsanitize=thread)
  # Asio counts the owners of a shared executor (a strand behind any_io_executor) with a release
  # decrement and an acquire fence, and ThreadSanitizer does not see fences: the last owner's
  # delete is reported as racing with another thread's decrement. Without std::atomic, Asio
  # counts with acquire-release operations, which it sees.
  add_compile_definitions(BOOST_ASIO_DISABLE_STD_ATOMIC)
endif()
