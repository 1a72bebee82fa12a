# Fails when PROGRAM loads a display library (X11, xcb, Qt, GL): a headless program must
# start where none is installed.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "lib(xcb|X11|Xext|Qt[0-9]|GL|EGL|xkbcommon)[^ \t\n]*" found "${libraries}")
if(found)
  list(REMOVE_DUPLICATES found)
  message(FATAL_ERROR "${PROGRAM} loads display libraries: ${found}")
endif()
message(STATUS "${PROGRAM} loads no display library")
