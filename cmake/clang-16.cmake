# The compiler the program ships with: Debian's clang 16 with libstdc++ 12.
# GCC 12 destroys the captures of a lambda written inside a co_await expression
# twice (a use after free under AddressSanitizer); clang 16 compiles those
# coroutines soundly. GCC stays a second compiler in CI (VY_COMPILER=gcc).
# What clang 16 needs with these headers is in VyCompiler.cmake.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
