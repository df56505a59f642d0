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

# The holes a proof must not have: wrappers that run heapsweep without the heap, killed runs,
# heaps that hand their large blocks on, heaps that read or set the clock, a dlopen()ed heap.
target_sources(heapsweep_compare_tests PRIVATE compare/hostile_proof_holes_test.cpp
                                               compare/probe/cycle_readings_test.cpp)
set(HEAPSWEEP_PROOF_FAKES forwards_large_heap own_clock_heap ends_at_128mib_heap dlopens_heap
                           arena_or_map_heap)
foreach(fake ${HEAPSWEEP_PROOF_FAKES})
  add_library(heapsweep_${fake} SHARED compare/fakes/${fake}.cpp)
  target_include_directories(heapsweep_${fake} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(heapsweep_${fake} PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(heapsweep_${fake} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  add_dependencies(heapsweep_compare_tests heapsweep_${fake})
endforeach()
add_library(heapsweep_hangs_at_128mib_heap SHARED compare/fakes/ends_at_128mib_heap.cpp)
target_include_directories(heapsweep_hangs_at_128mib_heap PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(heapsweep_hangs_at_128mib_heap PRIVATE HEAPSWEEP_FAKE_HANGS)
set_target_properties(heapsweep_hangs_at_128mib_heap PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
add_dependencies(heapsweep_compare_tests heapsweep_hangs_at_128mib_heap)
# Named like the program, in a folder of its own.
add_executable(heapsweep_child_wrapper compare/fakes/child_wrapper.cpp)
set_target_properties(heapsweep_child_wrapper PROPERTIES
  COMPILE_OPTIONS "" LINK_OPTIONS "" OUTPUT_NAME heapsweep
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/child-wrapper)
add_dependencies(heapsweep_compare_tests heapsweep_child_wrapper)
target_compile_definitions(heapsweep_compare_tests PRIVATE
  HEAPSWEEP_FORWARDS_LARGE_HEAP="$<TARGET_FILE:heapsweep_forwards_large_heap>"
  HEAPSWEEP_OWN_CLOCK_HEAP="$<TARGET_FILE:heapsweep_own_clock_heap>"
  HEAPSWEEP_ENDS_AT_128MIB_HEAP="$<TARGET_FILE:heapsweep_ends_at_128mib_heap>"
  HEAPSWEEP_HANGS_AT_128MIB_HEAP="$<TARGET_FILE:heapsweep_hangs_at_128mib_heap>"
  HEAPSWEEP_DLOPENS_HEAP="$<TARGET_FILE:heapsweep_dlopens_heap>"
  HEAPSWEEP_ARENA_OR_MAP_HEAP="$<TARGET_FILE:heapsweep_arena_or_map_heap>"
  HEAPSWEEP_CHILD_WRAPPER="$<TARGET_FILE:heapsweep_child_wrapper>")
add_library(heapsweep_stepping_clock MODULE compare/fakes/stepping_clock.cpp)
set_target_properties(heapsweep_stepping_clock PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
add_dependencies(heapsweep_compare_tests heapsweep_stepping_clock)
target_compile_definitions(heapsweep_compare_tests PRIVATE
  HEAPSWEEP_STEPPING_CLOCK="$<TARGET_FILE:heapsweep_stepping_clock>"
  HEAPSWEEP_PROBE_LIBRARY="$<IF:$<EQUAL:${CMAKE_SIZEOF_VOID_P},8>,$<TARGET_FILE:heapsweep_probe_64>,$<TARGET_FILE:heapsweep_probe_32>>")
