# The console's bitmap fonts come from Debian's console-setup-linux VGA fonts (PSF),
# converted at build time into an embedded table of code page 437 glyphs.
set(PENDULUM_FONT_DIR "/usr/share/consolefonts" CACHE PATH "Folder of the PSF console fonts")
set(PENDULUM_FONTS Uni2-VGA8 Uni2-VGA14 Uni2-VGA16)

add_executable(psf_to_cpp ${CMAKE_SOURCE_DIR}/build_tools/psf_to_cpp.cpp)
target_compile_features(psf_to_cpp PRIVATE cxx_std_20)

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
