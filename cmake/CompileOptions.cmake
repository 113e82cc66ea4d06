# Warnings and sanitizers for every target of the project, set once at the top directory so that
# no component repeats them.
add_compile_options(-Wall -Wextra -Wshadow)
if(PELORID_SANITIZE)
  # g++ 12 reports asio's coroutine-frame allocator as mismatched new/delete under the
  # sanitizers: a false alarm of that compiler (GCC bug 109224).
  add_compile_options(-O1 -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -Wno-mismatched-new-delete)
  add_link_options(-fsanitize=address,undefined)
endif()
