# What `ctest --preset` may run at once besides its parallel level: the tests whose runs take
# gigabytes (a whole sweep reaches a 2 GiB block) each hold one of "gigabytes", so that they
# share the machine's memory, about 6 GiB each with what runs beside them, and never exhaust it.
# Counted from the memory installed, not the memory free now, so that a build folder behaves
# the same from one run to the next.
cmake_host_system_information(RESULT heapsweep_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR heapsweep_gigabyte_slots "${heapsweep_memory_mib} / 6144")
if(heapsweep_gigabyte_slots LESS 1)
  set(heapsweep_gigabyte_slots 1)
elseif(heapsweep_gigabyte_slots GREATER 4)
  set(heapsweep_gigabyte_slots 4)
endif()
file(WRITE "${CMAKE_BINARY_DIR}/test-resources.json"
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"gigabytes\": "
  "[{\"id\": \"memory\", \"slots\": ${heapsweep_gigabyte_slots}}]}]}\n")
