# The program built with emscripten (Debian's emcc, no ports: nothing is downloaded).
#
#   pendulum        the page's program: pendulum.js and pendulum.wasm, with index.html, in
#                   PENDULUM_PAGE_DIR, a static folder any web server can serve
#   pendulum_node   the same program for node, with the headless host only, reading and
#                   writing the real files, so the key scripts of the tests run on the
#                   browser's compiler too
#
# Build tools such as the font converter are built for node as well and run through the
# cross-compiling emulator, node.
set(PENDULUM_PAGE_DIR "${CMAKE_SOURCE_DIR}/build-web" CACHE PATH "Folder the page is written to")

# Without --no-experimental-fetch, node's fetch would be used to load a .wasm from a path.
find_program(PENDULUM_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${PENDULUM_NODE};--no-experimental-fetch"
    CACHE STRING "How programs built here are run at build time" FORCE)

# C++ exceptions the way emscripten throws them from JavaScript: its wasm exceptions do
# not combine with Asyncify, which the page's program needs.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# Nothing here asks a type at run time (exceptions bring the type information they need),
# and the whole program, emscripten's libraries with it, is optimised at link time.
add_compile_options(-fno-rtti -flto)
add_link_options(-flto)

include(${CMAKE_SOURCE_DIR}/cmake/header_only_libraries.cmake)

# A program run under node at build or test time: it reads and writes the real files and
# exits with the program's status.
function(pendulum_node_program target)
  target_link_options(${target} PRIVATE -sENVIRONMENT=node -sNODERAWFS=1
    -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
endfunction()

# Called with the program `pendulum` defined: makes it the page's program and adds the
# same program for node.
function(pendulum_web_programs)
  pendulum_node_program(psf_to_cpp)

  set(page_source ${CMAKE_SOURCE_DIR}/src/hosts/web)
  # The blocking program under Asyncify, which also keeps the page's wait for the next
  # animation frame. Only the functions that can be on the stack when the host waits are
  # made able to unwind and resume (unwinding_functions.txt), which keeps the wasm small.
  # The host waits in its pollKey and idle and in fsync (the file system stores itself
  # into IndexedDB); the functions that reach those are main's run functions, the run
  # loop and its screens (control), the set-up and the field editors (tools), the
  # console's key read (the page has no key scripts, so no script's host in front of its
  # own). No library code calls back into the program, and the physics, the drawing, the
  # screen and the records' JSON never wait, so they stay as they are. A
  # function that waits and is missing here shows as "unreachable" in the page.
  # The page starts main itself (index.html), so that it sees a main that ends before
  # the host opens (a bad address).
  # Optimised for size at link time: the page's pace is the display's, not the CPU's.
  # binaryen would inline main.cpp's reading of the address's options, its one caller,
  # into main before Asyncify, which would then instrument all of it; it stays apart.
  target_link_options(pendulum PRIVATE -Oz
    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=10000 -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
    -sASYNCIFY_ONLY=@${page_source}/unwinding_functions.txt -sALLOW_MEMORY_GROWTH=1
    -sEXPORTED_FUNCTIONS=_main,_pendulumText,_pendulumState,_pendulumPressKey -sENVIRONMENT=web
    -sEXPORTED_RUNTIME_METHODS=UTF8ToString,callMain -sINVOKE_RUN=0
    -lidbfs.js --pre-js ${page_source}/storage.js)
  # emcc optimises the wasm before Asyncify instruments it and before the unused parts of
  # the JavaScript and the wasm are removed, not after; one more size optimisation of the
  # finished wasm takes another 15 KB off.
  find_program(PENDULUM_WASM_OPT wasm-opt REQUIRED)
  add_custom_command(TARGET pendulum POST_BUILD
    COMMAND ${PENDULUM_WASM_OPT} -Oz --mvp-features --zero-filled-memory
            ${PENDULUM_PAGE_DIR}/pendulum.wasm -o ${PENDULUM_PAGE_DIR}/pendulum.wasm
    COMMENT "Optimising the page's wasm for size")
  # The page reads its address's options through the options' table, without CLI11.
  target_compile_definitions(pendulum PRIVATE PENDULUM_COMMAND_LINE=0)
  set_target_properties(pendulum PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PENDULUM_PAGE_DIR}
    LINK_DEPENDS "${page_source}/storage.js;${page_source}/unwinding_functions.txt")
  # The page's static files: the page, its offline worker, its app manifest and icon (the
  # PNGs are icon.svg drawn at the sizes an installed app needs).
  set(page_files index.html sw.js manifest.webmanifest icon.svg icon-192.png icon-512.png)
  set(page_outputs)
  foreach(page_file ${page_files})
    add_custom_command(OUTPUT ${PENDULUM_PAGE_DIR}/${page_file}
      COMMAND ${CMAKE_COMMAND} -E copy ${page_source}/${page_file} ${PENDULUM_PAGE_DIR}/${page_file}
      DEPENDS ${page_source}/${page_file}
      COMMENT "Copying the page's ${page_file}")
    list(APPEND page_outputs ${PENDULUM_PAGE_DIR}/${page_file})
  endforeach()
  add_custom_target(pendulum_page_html ALL DEPENDS ${page_outputs})

  # The same program for node, with only the headless host: its program and libraries
  # are the page's, built by the same compiler, without the page host (which needs the
  # page) and so without Asyncify, whose file sync does not work on node's files.
  set(node_generated ${CMAKE_BINARY_DIR}/generated-node)
  file(WRITE ${node_generated}/hosts_of_this_build.hpp [[
#pragma once
// Written by CMake: the program for node has no host a person watches it on.
#include <array>

#include "hosts/host_entry.hpp"

namespace pendulum::hosts {
inline constexpr std::array<HostEntry, 0> hostsOfThisBuild{};
} // namespace pendulum::hosts
]])
  add_executable(pendulum_node ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(pendulum_node PRIVATE pendulum_control pendulum_host_headless CLI11::CLI11)
  target_include_directories(pendulum_node PRIVATE ${node_generated})
  pendulum_warnings(pendulum_node)
  target_compile_definitions(pendulum_node PRIVATE PENDULUM_VERSION="${PROJECT_VERSION}" PENDULUM_LAB=0)
  pendulum_node_program(pendulum_node)
endfunction()
