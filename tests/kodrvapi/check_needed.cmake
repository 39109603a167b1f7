# Fails when the shared library LIBRARY needs a library whose name contains
# FORBIDDEN (the settings library shares nothing with the halftoning module).
execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${listing}")
foreach(line IN LISTS needed)
  if(line MATCHES "${FORBIDDEN}")
    message(FATAL_ERROR "${LIBRARY} needs ${line}")
  endif()
endforeach()
