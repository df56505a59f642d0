# Runs the Windows executable under Wine as a user would and checks that it wrote every byte of
# the largest block it was granted: a fill that the compiler dropped, or fused with the
# allocation into calloc, leaves fresh pages untouched, and the peak resident memory of the
# process stays at Wine's own few tens of megabytes. GNU time reads that peak from wait4.
# Usage: cmake -DTIME=/usr/bin/time -DWINE=... -DEXECUTABLE=... -P check_real_work.cmake
execute_process(COMMAND ${TIME} -f "peak_kib=%M" ${WINE} ${EXECUTABLE}
  OUTPUT_VARIABLE report ERROR_VARIABLE measured RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "heapsweep.exe exited with ${status}: ${measured}")
endif()
if(NOT measured MATCHES "peak_kib=([0-9]+)")
  message(FATAL_ERROR "no peak memory from ${TIME}: ${measured}")
endif()
set(peak_kib ${CMAKE_MATCH_1})

# Every report line opens with its size column; the size just before a refusal line was
# refused, and the one before that is the largest block granted.
string(REGEX MATCHALL "[^\n]+" lines "${report}")
set(sizes "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ +([0-9]+)")
    list(APPEND sizes ${CMAKE_MATCH_1})
  elseif(line MATCHES "^malloc\\(\\): #")
    list(POP_BACK sizes)
  endif()
endforeach()
if(NOT sizes)
  message(FATAL_ERROR "no completed cycle in the report:\n${report}")
endif()
list(GET sizes -1 largest)
math(EXPR largest_kib "${largest} / 1024")
if(largest_kib LESS 262144)
  message(FATAL_ERROR "the heap granted only ${largest} bytes; this check needs 256 MiB")
endif()
if(peak_kib LESS largest_kib)
  message(FATAL_ERROR "peak memory ${peak_kib} KiB is below the ${largest_kib} KiB block: "
                      "the fill did not touch every page")
endif()
message(STATUS "largest block ${largest_kib} KiB, peak memory ${peak_kib} KiB")
