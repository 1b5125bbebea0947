# The asset pipeline: builds the web UI from ui/ into the build folder, then has the
# generator brotli-compress every file into a C++ table with the script hashes of the
# page policy.
#
# vy_web_assets(TARGET <library> GENERATOR <executable target> LIBS ...)
#   Defines the static library <library> with embedded_assets(), and sets
#   <library>_SNAPSHOT in the caller's scope to the folder holding the exact files the
#   table was made from. With VY_ENTERPRISE_UI on, the table holds the enterprise
#   edition of the UI (spaces and channels) instead of the standard one.
function(vy_web_assets)
  cmake_parse_arguments(A "" "TARGET;GENERATOR" "LIBS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/web)
  set(ui ${PROJECT_SOURCE_DIR}/ui)
  file(MAKE_DIRECTORY ${out})

  if(NOT NPM_PROGRAM)
    message(FATAL_ERROR "ui/ needs npm to build")
  endif()
  file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS
    ${ui}/src/* ${ui}/public/* ${ui}/scripts/* ${PROJECT_SOURCE_DIR}/contract/*)
  # Written by the UI build itself.
  list(FILTER ui_inputs EXCLUDE REGEX "\\.gen\\.[a-z]+$")
  file(GLOB ui_top LIST_DIRECTORIES false CONFIGURE_DEPENDS
    ${ui}/*.json ${ui}/*.ts ${ui}/*.mjs ${ui}/*.js ${ui}/*.html)
  # Each build folder has a web build of its own: CI compiles three trees at once, and
  # builds that shared ui/dist emptied it under each other's feet (and under the UI
  # tests, which serve it). With the output apart, Vite's lock on the project only
  # fails the second of two builds at once, so it is bypassed.
  set(dist ${out}/ui)
  set(vite ${ui}/node_modules/.bin/vite build --outDir ${dist} --emptyOutDir --bypass-lock)
  if(VY_ENTERPRISE_UI)
    set(ui_build COMMAND ${CMAKE_COMMAND} -E env VITE_EDITION=enterprise ${vite})
  else()
    set(ui_build COMMAND ${vite})
  endif()
  set(ui_build COMMAND ${NPM_PROGRAM} run typecheck --silent ${ui_build})
  add_custom_command(OUTPUT ${out}/ui.stamp
    ${ui_build}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/ui.stamp
    WORKING_DIRECTORY ${ui}
    DEPENDS ${ui_inputs} ${ui_top}
    COMMENT "Building the web UI (from ui/ into the build folder)"
    VERBATIM)

  add_custom_command(OUTPUT ${out}/assets_data.cpp
    COMMAND $<TARGET_FILE:${A_GENERATOR}> assets ${dist} ${out}/dist ${out}/assets_data.cpp
    DEPENDS ${out}/ui.stamp ${A_GENERATOR}
    COMMENT "Compressing the web assets"
    VERBATIM)

  add_library(${A_TARGET} STATIC ${out}/assets_data.cpp)
  target_link_libraries(${A_TARGET} PUBLIC ${A_LIBS} PRIVATE vy_warnings)
  set_source_files_properties(${out}/assets_data.cpp PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
  set(${A_TARGET}_SNAPSHOT ${out}/dist PARENT_SCOPE)
endfunction()
