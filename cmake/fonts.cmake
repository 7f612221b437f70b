# The console's bitmap fonts come from Debian's console-setup-linux VGA fonts (PSF1),
# converted at build time into an embedded table of code page 437 glyphs. Fonts of one
# height combine in the order listed: a character missing from the first is taken from
# the next (the Uni2 set lacks some block and symbol characters that FullGreek has).
set(PENDULUM_FONT_DIR "/usr/share/consolefonts" CACHE PATH "Folder of the PSF console fonts")
set(PENDULUM_FONTS Uni2-VGA8 Uni2-VGA14 FullGreek-VGA14 Uni2-VGA16 FullGreek-VGA16)

foreach(font ${PENDULUM_FONTS})
  if(NOT EXISTS ${PENDULUM_FONT_DIR}/${font}.psf.gz)
    message(FATAL_ERROR "Console font ${PENDULUM_FONT_DIR}/${font}.psf.gz not found: "
      "install the package console-setup-linux, or set PENDULUM_FONT_DIR to a folder holding it.")
  endif()
endforeach()

add_executable(psf_to_cpp ${CMAKE_SOURCE_DIR}/build_tools/psf_to_cpp.cpp
  ${CMAKE_SOURCE_DIR}/src/console/cp437.cpp)
target_include_directories(psf_to_cpp PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_features(psf_to_cpp PRIVATE cxx_std_20)
pendulum_warnings(psf_to_cpp)

set(font_inputs "")
foreach(font ${PENDULUM_FONTS})
  set(psf ${CMAKE_BINARY_DIR}/fonts/${font}.psf)
  add_custom_command(OUTPUT ${psf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
    COMMAND gzip -dc ${PENDULUM_FONT_DIR}/${font}.psf.gz > ${psf}
    DEPENDS ${PENDULUM_FONT_DIR}/${font}.psf.gz
    COMMENT "Unpacking ${font}")
  list(APPEND font_inputs ${psf})
endforeach()

set(PENDULUM_FONT_SOURCE ${CMAKE_BINARY_DIR}/generated/font_data.cpp)
add_custom_command(OUTPUT ${PENDULUM_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND psf_to_cpp ${PENDULUM_FONT_SOURCE} ${font_inputs}
  DEPENDS psf_to_cpp ${font_inputs}
  COMMENT "Converting the console fonts")
