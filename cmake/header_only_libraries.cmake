# Debian's header-only libraries (nlohmann-json, CLI11) for a compiler whose own system
# headers are not the build machine's: emscripten's, or a cross compiler's. Their folders
# are linked into a folder of their own, because adding /usr/include itself would put the
# build machine's C headers before the compiler's. The build machine's pkg-config files
# describe its own libraries, so pkg-config is pointed at an empty folder.
set(system_header_dir ${CMAKE_BINARY_DIR}/system-headers)
file(MAKE_DIRECTORY ${system_header_dir})
foreach(header_dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${header_dir})
    message(FATAL_ERROR "/usr/include/${header_dir} not found: install nlohmann-json3-dev and libcli11-dev")
  endif()
  file(CREATE_LINK /usr/include/${header_dir} ${system_header_dir}/${header_dir} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${system_header_dir})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${system_header_dir})

set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_BINARY_DIR}/no-pkg-config")
find_package(PkgConfig QUIET)
