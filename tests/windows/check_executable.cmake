# Checks the Windows build's executable as a user's Windows would see it: a 32-bit PE console
# program, not marked large-address-aware (so it keeps the 2 GiB address space of its original
# target), that takes the local time from GetLocalTime, converts it with the C runtime's 64-bit
# _mktime64 (the 32-bit one ends at 2038-01-19) and needs no DLL beyond Windows' own.
# Usage: cmake -DOBJDUMP=... -DEXECUTABLE=... -P check_executable.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXECUTABLE}
  OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${EXECUTABLE}")
endif()

function(expect pattern what)
  if(NOT headers MATCHES "${pattern}")
    message(SEND_ERROR "not ${what}")
  endif()
endfunction()

expect("file format pei-i386" "a 32-bit PE file")
expect("Subsystem[ \t]+0*3[ \t]+\\(Windows CUI\\)" "a console program")
expect("[ \t]GetLocalTime\n" "importing GetLocalTime")
expect("[ \t]_mktime64\n" "importing the 64-bit _mktime64")
if(headers MATCHES "[ \t]_?mktime(32)?\n")
  message(SEND_ERROR "importing a 32-bit mktime")
endif()
string(REGEX MATCH "Characteristics 0x([0-9a-fA-F]+)" _ "${headers}")
math(EXPR large_address_aware "0x${CMAKE_MATCH_1} & 0x20")
if(large_address_aware)
  message(SEND_ERROR "marked large-address-aware")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOUPPER "${dll}" dll)
  if(NOT dll MATCHES "^(KERNEL32|MSVCRT)\\.DLL$")
    message(SEND_ERROR "needs ${dll}, which Windows does not provide")
  endif()
endforeach()
message(STATUS "${EXECUTABLE}: 32-bit console PE, imports ${imports}")
