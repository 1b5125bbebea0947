# Every outside library the project links, found once. Targets use the names below.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
# Boost's own config package: CMake's FindBoost predates 1.81 (no header table for url).
# Its targets' definitions (*_DYN_LINK, *_NO_LIB) only steer linking on Windows; left
# off, every object builds with the flags it had.
find_package(Boost 1.81.0 EXACT CONFIG REQUIRED COMPONENTS json url)
foreach(_vy_boost Boost::json Boost::url Boost::container)
  if(TARGET ${_vy_boost})
    set_property(TARGET ${_vy_boost} PROPERTY INTERFACE_COMPILE_DEFINITIONS "")
  endif()
endforeach()
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)

find_package(PkgConfig REQUIRED)

# pkg-config modules, each as PkgConfig::<name>.
set(_vy_pkg_modules
  "SODIUM libsodium"
  "CBOR libcbor"
  "ICU icu-uc icu-i18n"
  "QRENCODE libqrencode"
  "MAGIC libmagic"
  "ZIP libzip"
  "BROTLI libbrotlidec libbrotlienc"
  "UUID uuid"
  "PNG libpng"
  "WEBP libwebp libwebpdemux libwebpmux"
  "GTK gtk+-3.0"
  "WEBKIT webkit2gtk-4.1"
  "APPINDICATOR ayatana-appindicator3-0.1"
  "NOTIFY libnotify"
  "SECRET libsecret-1"
  "RE2 re2"
  "OPUS opus"
  "OGG ogg"
  "PULSE libpulse libpulse-simple"
)
foreach(_entry IN LISTS _vy_pkg_modules)
  string(REPLACE " " ";" _parts "${_entry}")
  list(POP_FRONT _parts _name)
  pkg_check_modules(${_name} REQUIRED IMPORTED_TARGET GLOBAL ${_parts})
endforeach()
# WebKit's pkg-config file passes on GModule's --export-dynamic, which is for programs
# that look their own functions up by name; none here does. With it the program put
# all its 20,000 symbols in its dynamic table, which every library's lookups searched
# first, and whose names were most of the pages it kept mapped besides its code.
get_target_property(_vy_webkit_link PkgConfig::WEBKIT INTERFACE_LINK_OPTIONS)
if(_vy_webkit_link)
  list(REMOVE_ITEM _vy_webkit_link "-Wl,--export-dynamic")
  set_property(TARGET PkgConfig::WEBKIT PROPERTY INTERFACE_LINK_OPTIONS "${_vy_webkit_link}")
endif()

find_package(JPEG REQUIRED)
find_library(GIF_LIBRARY gif REQUIRED)
find_path(STB_INCLUDE_DIR stb/stb_image_resize.h PATHS /usr/include REQUIRED)
find_path(DATE_INCLUDE_DIR date/date.h REQUIRED)

add_library(vy_deps_date INTERFACE)
target_include_directories(vy_deps_date SYSTEM INTERFACE ${DATE_INCLUDE_DIR})
add_library(vy::date ALIAS vy_deps_date)

find_program(BROTLI_PROGRAM brotli)
find_program(NODE_PROGRAM node)
find_program(NPM_PROGRAM npm)
