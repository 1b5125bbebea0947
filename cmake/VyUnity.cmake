# Unity builds (CMAKE_UNITY_BUILD, which scripts/build turns on with VY_UNITY=1) put a
# target's sources into one translation unit per batch. Names a file keeps to itself
# (an anonymous namespace, a static function, a test helper) then meet the other
# files' of its batch; the files in unity-apart.txt have such names and are compiled
# on their own. A unity build that fails with "redefinition", "conflicts with a
# previous declaration", an ambiguous call or an unused function names the file to
# add there (or the name to make its own).

# Every target defined in DIR and below.
function(_vy_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vy_targets_below("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vy_unity_keep_apart)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/unity-apart.txt" lines)
  set(apart)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      list(APPEND apart "${PROJECT_SOURCE_DIR}/${line}")
    endif()
  endforeach()
  _vy_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE path)
      if(path IN_LIST apart)
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
