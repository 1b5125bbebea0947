# Compiler set-up for every target.

# Asio keeps freed coroutine frames in a per-thread cache, found through a thread-local
# pointer. Inside a coroutine clang 16 reuses that pointer's address across a
# suspension, so a task resumed on another worker fills or empties the first worker's
# cache: a data race on the frames' memory (ThreadSanitizer shows it in the test TLS
# server with several threads). Frames come from the heap instead.
add_compile_definitions(BOOST_ASIO_DISABLE_AWAITABLE_FRAME_RECYCLING)

# What clang 16 needs with Debian's libstdc++ 12 and Boost 1.81.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # libstdc++ 12 offers std::expected only to compilers that report C++20 concepts in
  # full; clang 16 has what <expected> uses (conditionally trivial special members)
  # but still reports the older value.
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
  # With Asio's completion-token concepts, clang 16 finds Beast's TLS teardown for
  # WebSockets ambiguous; the concepts only check tokens at compile time.
  add_compile_definitions(BOOST_ASIO_DISABLE_CONCEPTS)
endif()
