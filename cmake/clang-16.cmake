# The compiler the program ships with: Debian's clang 16 with libstdc++ 12.
# GCC 12 destroys the captures of a lambda written inside a co_await expression
# twice (a use after free under AddressSanitizer); clang 16 compiles those
# coroutines soundly. GCC stays a second compiler in CI (VY_COMPILER=gcc).
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
# libstdc++ 12 offers std::expected only to compilers that report C++20 concepts
# in full; clang 16 has what <expected> uses (conditionally trivial special
# members) but still reports the older value.
set(CMAKE_CXX_FLAGS_INIT "-U__cpp_concepts -D__cpp_concepts=202002L")
