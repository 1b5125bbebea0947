# Builds the placeholder page into OUT (cmake -DSRC=... -DOUT=... -P build.cmake) with
# the layout of the web build: index.html at the root, every other file under assets/
# named <name>-<8-character tag>.<ext>, the page referring to those names.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/assets")
file(READ "${SRC}/index.html" page)
file(GLOB sources RELATIVE "${SRC}" "${SRC}/src/*")
list(SORT sources)
foreach(rel IN LISTS sources)
  get_filename_component(name "${rel}" NAME_WLE)
  get_filename_component(ext "${rel}" LAST_EXT)
  file(SHA256 "${SRC}/${rel}" digest)
  string(SUBSTRING "${digest}" 0 8 tag)
  set(built "assets/${name}-${tag}${ext}")
  configure_file("${SRC}/${rel}" "${OUT}/${built}" COPYONLY)
  string(REPLACE "\"/${rel}\"" "\"/${built}\"" page "${page}")
endforeach()
file(WRITE "${OUT}/index.html" "${page}")
