# Runs PROGRAM with the one argument ARGUMENT and TMPDIR set to the fresh folder FOLDER;
# fails when the program fails or leaves anything behind in that folder.
#   cmake -DPROGRAM=... -DARGUMENT=... -DFOLDER=... -P run_leaving_no_files.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
set(ENV{TMPDIR} "${FOLDER}")
execute_process(COMMAND "${PROGRAM}" "${ARGUMENT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
file(GLOB left_behind "${FOLDER}/*" "${FOLDER}/.*")
if(left_behind)
  message(FATAL_ERROR "${PROGRAM} left behind in its temporary folder: ${left_behind}")
endif()
file(REMOVE_RECURSE "${FOLDER}")
