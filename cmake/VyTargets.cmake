include(GoogleTest)
include(VyCompiler)

# Warning set for the project's own code; third-party sources are built without it.
add_library(vy_warnings INTERFACE)
# GCC's -Wshadow=local has no clang spelling (clang's -Wshadow also names every local
# that hides a member), so the GCC build in CI keeps that check.
target_compile_options(vy_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Wimplicit-fallthrough -Wformat=2
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  # g++ 12 takes the frame release of a small inlined Asio coroutine for a mismatched
  # delete (a false positive of its inliner).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>
  # Designated initialisers name only the members that differ from their defaults;
  # g++ 12 (unlike clang) takes every member left out for a forgotten one.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-missing-field-initializers>
  # In a unity build every source is an included file, and g++ takes a type of an
  # anonymous namespace used by another type there for a header's mistake.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:${CMAKE_UNITY_BUILD}>>:-Wno-subobject-linkage>
  $<$<BOOL:${VY_WERROR}>:-Werror>
  # Printed but not yet fatal under g++: the realtime event chains bind `e` in every
  # branch of an if / else-if over the event's alternatives, and code merged last
  # (checked with clang) still shadows locals or has an else after nested ifs; to be
  # cleared and made fatal again.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:${VY_WERROR}>>:-Wno-error=shadow=local>
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:${VY_WERROR}>>:-Wno-error=shadow=compatible-local>
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:${VY_WERROR}>>:-Wno-error=dangling-else>)

# VY_SANITIZE=address,undefined builds everything (third-party sources too, so that
# what crosses into them is checked) with those sanitizers. VY_FUZZ (clang) makes the
# fuzz targets libFuzzer programs and instruments every library they link for
# coverage, with AddressSanitizer and UndefinedBehaviorSanitizer unless VY_SANITIZE
# names others. Neither turns the warning set off.
set(VY_SANITIZE "" CACHE STRING "Sanitizers for the whole build, as for -fsanitize=")
option(VY_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)
set(_vy_sanitize "${VY_SANITIZE}")
if(VY_FUZZ)
  if(NOT _vy_sanitize)
    set(_vy_sanitize address,undefined)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(_vy_sanitize)
  # No vptr check: WebKit's JavaScript engine calls the shared_ptr code our programs
  # carry, on objects whose type information it keeps to itself, and the check takes
  # that for a bad object (AddressSanitizer still sees every bad access).
  add_compile_options(-fsanitize=${_vy_sanitize} -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  # A report names files and lines, and the line tables are all it needs: objects half
  # the size, compiled about a tenth faster and linked faster.
  add_compile_options($<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
  add_link_options(-fsanitize=${_vy_sanitize} -fno-sanitize=vptr)
endif()
# VY_HARDEN: the protections Debian's dpkg-buildflags gives a package, for everything
# the program links (our libraries, SQLCipher): a stack protector on functions with
# arrays or addresses taken, the checked forms of the C library's buffer functions
# (they need the optimiser), and the control-flow marks the processor can enforce.
# The program itself is linked with immediate binding (vy_harden_program). A sanitized
# or fuzzing build goes without: AddressSanitizer replaces the same functions.
option(VY_HARDEN "Build with the hardening of a Debian package" ON)
if(VY_HARDEN AND NOT _vy_sanitize)
  add_compile_options(-fstack-protector-strong -fcf-protection=full
                      $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro)
endif()
# The shipped program: its relocations resolved and made read-only before it runs, so
# nothing can redirect a library call through the table afterwards (full RELRO).
function(vy_harden_program target)
  if(VY_HARDEN AND NOT _vy_sanitize)
    target_link_options(${target} PRIVATE -Wl,-z,now)
  endif()
endfunction()

# LLVM's linker: the many test programs link their libraries' debug sections several
# times faster than with the system linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VY_HAVE_LLD)
if(VY_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# Each function in a section of its own, so that the linker can lay the program's
# start-up functions out together (desktop/program/startup.order), not only the
# sources that hold them.
add_compile_options(-ffunction-sections)
# Debug sections are most of every test program's size, and there are many
# programs: a build folder and a CI clone stay a fraction of their size.
add_link_options(-Wl,--compress-debug-sections=zlib)

# vy_add_library(name [INTERFACE] SOURCES ... LIBS ... PRIVATE_LIBS ... [INCLUDE_ROOT dir])
# A static library of project code with the warning set; the module folder's parent
# is the include root.
function(vy_add_library name)
  cmake_parse_arguments(A "INTERFACE" "INCLUDE_ROOT" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_INCLUDE_ROOT)
    # base/src/json/reader.h is included as "json/reader.h".
    get_filename_component(A_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  else()
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${A_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE vy_warnings ${A_PRIVATE_LIBS})
  endif()
endfunction()

# vy_add_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [RESOURCE_LOCK lock])
# A GoogleTest program; its tests are listed for ctest when ctest runs. Tests holding
# the same lock never run at the same time.
function(vy_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main vy_warnings)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # Only the properties given: an empty value would be dropped on the way to ctest and
  # shift the names and values after it.
  set(_properties TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND _properties LABELS "${A_LABELS}")
  endif()
  if(A_RESOURCE_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${_properties}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# vy_add_benchmark(name SOURCES ... LIBS ...): a Google Benchmark program, never a test.
function(vy_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark vy_warnings)
endfunction()

# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name order, so
# that a new module needs no edit of its parent's list.
#
# With TESTS <name>, every test below carries the label <name> and the target <name>_tests
# builds every program defined below: CI's sanitized stage builds and runs the core, e2e
# and desktop tests by them, and the fuzz corpora by fuzz_tests and the label fuzz
# (vy_add_fuzzer), and nothing else.
function(vy_add_subdirectories dir)
  cmake_parse_arguments(A "" "TESTS" "" ${ARGN})
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
  list(SORT _children)
  set(_folders)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY "${_child}" AND EXISTS "${_child}/CMakeLists.txt")
      list(APPEND _folders "${_child}")
    endif()
  endforeach()
  _vy_add_folders("${A_TESTS}" ${_folders})
endfunction()

# vy_add_tests(dir TESTS <name>): DIR itself, its tests labelled as above.
function(vy_add_tests dir)
  cmake_parse_arguments(A "" "TESTS" "" ${ARGN})
  _vy_add_folders("${A_TESTS}" "${dir}")
endfunction()

function(_vy_add_folders tests)
  # A folder takes its parent's labels when it is added.
  if(tests)
    get_property(_labels DIRECTORY PROPERTY LABELS)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${tests})
  endif()
  set(_added)
  foreach(_folder IN LISTS ARGN)
    add_subdirectory("${_folder}")
    list(APPEND _added "${_folder}")
  endforeach()
  if(tests)
    set_property(DIRECTORY PROPERTY LABELS "${_labels}")
    set(_programs)
    while(_added)
      list(POP_FRONT _added _folder)
      get_property(_targets DIRECTORY "${_folder}" PROPERTY BUILDSYSTEM_TARGETS)
      foreach(_target IN LISTS _targets)
        get_target_property(_type ${_target} TYPE)
        if(_type STREQUAL "EXECUTABLE")
          list(APPEND _programs ${_target})
        endif()
      endforeach()
      get_property(_below DIRECTORY "${_folder}" PROPERTY SUBDIRECTORIES)
      list(APPEND _added ${_below})
    endwhile()
    if(NOT TARGET ${tests}_tests)
      add_custom_target(${tests}_tests)
    endif()
    if(_programs)
      add_dependencies(${tests}_tests ${_programs})
    endif()
  endif()
endfunction()

# Fuzz targets, one beside each parser of outside input.
#
# libFuzzer build (clang; every library the targets link is instrumented too, see
# VY_FUZZ above):
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-16.cmake -DVY_FUZZ=ON &&
#   cmake --build build-fuzz --target mls_message_fuzzer &&
#   build-fuzz/e2e/fuzz/mls_message_fuzzer e2e/fuzz/corpus/mls_message
# The normal build links each target with a replay main; either way ctest runs the
# corpus through it (label fuzz; fuzz_tests builds every target).
set(VY_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/../e2e/fuzz/replay_main.cpp)

# vy_add_fuzzer(name SOURCES ... LIBS ... CORPUS dir [DICT file])
# DICT: the format's keywords for libFuzzer (-dict=), where it has any:
#   build-fuzz/core/fuzz/message_json_fuzzer -dict=core/fuzz/message_json.dict core/fuzz/corpus/message_json
function(vy_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  if(VY_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(_dict)
    if(A_DICT)
      set(_dict -dict=${A_DICT})
    endif()
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${_dict} ${A_CORPUS})
  else()
    add_executable(${name} ${A_SOURCES} ${VY_FUZZ_REPLAY_MAIN})
    add_test(NAME ${name}_corpus COMMAND ${name} ${A_CORPUS})
  endif()
  # Labelled fuzz, and built by fuzz_tests: CI's sanitized stage replays every corpus.
  set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 60 LABELS fuzz)
  target_link_libraries(${name} PRIVATE ${A_LIBS} vy_warnings)
  if(NOT TARGET fuzz_tests)
    add_custom_target(fuzz_tests)
  endif()
  add_dependencies(fuzz_tests ${name})
endfunction()
