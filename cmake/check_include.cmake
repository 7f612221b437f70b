# Compiles a source file of one line, `#include "HEADER"`, in the fresh folder FOLDER,
# with the include folders a source of one library gets (INCLUDES, separated by |), as
# if it were a file of that library's folder, and checks the outcome against EXPECT:
# `compiles`, or `refused`, where the compiler must stop because it cannot find HEADER
# (any other failure fails the check).
#   cmake -DCOMPILER=... -DINCLUDES=... -DFOLDER=... -DHEADER=... -DEXPECT=... -P check_include.cmake
string(MAKE_C_IDENTIFIER "${HEADER}" probe_name)
set(probe "${FOLDER}/layering_probe_${probe_name}.cpp")
file(REMOVE_RECURSE "${FOLDER}")
file(WRITE "${probe}" "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" include_folders "${INCLUDES}")
list(TRANSFORM include_folders PREPEND "-I")
execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${include_folders} "${probe}"
  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE errors)
file(REMOVE_RECURSE "${FOLDER}")
string(REGEX MATCH "${HEADER}.*(No such file|not found)" missing "${errors}")
if(EXPECT STREQUAL "compiles" AND NOT status EQUAL 0)
  message(FATAL_ERROR "#include \"${HEADER}\" does not compile there:\n${errors}")
elseif(EXPECT STREQUAL "refused" AND (status EQUAL 0 OR NOT missing))
  message(FATAL_ERROR "#include \"${HEADER}\" was not refused for want of the header:\n${errors}")
endif()
