# The gate of --fail-if-slower: its pieces, and the real command over a heap made slower on
# purpose (never sanitized: it is preloaded into plain programs), an A/A, --from, and the
# statuses that win over the gate's; and the gate on a command, over a fixture with a known
# number of mallocs.
target_sources(heapsweep_compare_tests PRIVATE compare/gate_test.cpp
                                               compare/gate_program_test.cpp)
add_library(heapsweep_sleeping_heap SHARED compare/fakes/sleeping_heap.cpp)
target_include_directories(heapsweep_sleeping_heap PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(heapsweep_sleeping_heap PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
add_dependencies(heapsweep_compare_tests heapsweep_sleeping_heap
                 heapsweep_workload_mallocs_fixture)
target_compile_definitions(heapsweep_compare_tests PRIVATE
  HEAPSWEEP_SLEEPING_HEAP="$<TARGET_FILE:heapsweep_sleeping_heap>"
  HEAPSWEEP_MALLOCS_FIXTURE="$<TARGET_FILE:heapsweep_workload_mallocs_fixture>")
