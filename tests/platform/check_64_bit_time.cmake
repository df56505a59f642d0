# Checks a 32-bit Linux executable for the C library's 64-bit time functions: built without
# _TIME_BITS=64 it calls the 32-bit mktime, whose time_t ends at 2038-01-19.
# Usage: cmake -DNM=... -DEXECUTABLE=... -P check_64_bit_time.cmake
execute_process(COMMAND ${NM} --dynamic --undefined-only ${EXECUTABLE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${EXECUTABLE}")
endif()
if(NOT symbols MATCHES "[ \t]__mktime64@")
  message(SEND_ERROR "${EXECUTABLE} does not call the 64-bit __mktime64")
endif()
if(symbols MATCHES "[ \t]mktime@")
  message(SEND_ERROR "${EXECUTABLE} calls the 32-bit mktime")
endif()
message(STATUS "${EXECUTABLE} calls __mktime64")
