# The hostile cases of the heap each run proves, and their stand-ins: a statically linked
# heapsweep, heaps that give nothing or hand their blocks to the C library's, and a program
# with a malloc of its own. Never sanitized: they are preloaded into, or are, plain programs.
target_sources(heapsweep_compare_tests PRIVATE compare/hostile_heap_proof_test.cpp)
foreach(heap null forwarding)
  add_library(heapsweep_${heap}_heap SHARED compare/fakes/${heap}_heap.cpp)
  set_target_properties(heapsweep_${heap}_heap PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  add_dependencies(heapsweep_compare_tests heapsweep_${heap}_heap)
endforeach()
add_executable(heapsweep_own_malloc_program compare/fakes/own_malloc_program.cpp)
set_target_properties(heapsweep_own_malloc_program PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
add_dependencies(heapsweep_compare_tests heapsweep_own_malloc_program)
# heapsweep's own sources, linked statically; not under the sanitizers, which cannot be.
set(HEAPSWEEP_STATIC_PROGRAM "")
if(NOT HEAPSWEEP_SANITIZE)
  add_executable(heapsweep_static ${PROJECT_SOURCE_DIR}/sweep/main.cpp)
  target_link_libraries(heapsweep_static PRIVATE heapsweep_core)
  target_link_options(heapsweep_static PRIVATE -static)
  add_dependencies(heapsweep_compare_tests heapsweep_static)
  set(HEAPSWEEP_STATIC_PROGRAM "$<TARGET_FILE:heapsweep_static>")
endif()
target_compile_definitions(heapsweep_compare_tests PRIVATE
  HEAPSWEEP_STATIC_PROGRAM="${HEAPSWEEP_STATIC_PROGRAM}"
  HEAPSWEEP_NULL_HEAP="$<TARGET_FILE:heapsweep_null_heap>"
  HEAPSWEEP_FORWARDING_HEAP="$<TARGET_FILE:heapsweep_forwarding_heap>"
  HEAPSWEEP_OWN_MALLOC_PROGRAM="$<TARGET_FILE:heapsweep_own_malloc_program>")
target_sources(heapsweep_compare_tests PRIVATE compare/probe/probe_answer_test.cpp)
