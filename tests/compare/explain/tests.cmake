# The explaining run's tests: two fake heaps with a known pattern, a wrapper that refuses ptrace
# as a sandbox would, and the tests over the real heapsweep, glibc and tcmalloc.
if(NOT WIN32)
  foreach(fake maps_every_block keeps_memory threaded_heap forking_heap
           spinning_heap)
    add_library(heapsweep_fake_${fake} SHARED ${CMAKE_CURRENT_LIST_DIR}/../fakes/${fake}.cpp)
    set_target_properties(heapsweep_fake_${fake} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  endforeach()
  add_executable(heapsweep_denies_ptrace ${CMAKE_CURRENT_LIST_DIR}/../fakes/denies_ptrace.cpp)
  add_executable(heapsweep_exits_at_once ${CMAKE_CURRENT_LIST_DIR}/../fakes/exits_at_once.cpp)
  add_executable(heapsweep_explain_tests ${CMAKE_CURRENT_LIST_DIR}/explain_test.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/../../support/program_run_posix.cpp)
  target_link_libraries(heapsweep_explain_tests PRIVATE heapsweep_compare_core heapsweep_analysis
                                                        heapsweep_test_support GTest::gtest_main)
  target_compile_definitions(heapsweep_explain_tests PRIVATE
    HEAPSWEEP_PROGRAM="$<TARGET_FILE:heapsweep>"
    HEAPSWEEP_COMPARE="$<TARGET_FILE:heapsweep-compare>"
    HEAPSWEEP_EXPLAIN_LIBRARY="$<TARGET_FILE:heapsweep-explain>"
    HEAPSWEEP_MAPS_EVERY_BLOCK="$<TARGET_FILE:heapsweep_fake_maps_every_block>"
    HEAPSWEEP_KEEPS_MEMORY="$<TARGET_FILE:heapsweep_fake_keeps_memory>"
    HEAPSWEEP_THREADED_HEAP="$<TARGET_FILE:heapsweep_fake_threaded_heap>"
    HEAPSWEEP_FORKING_HEAP="$<TARGET_FILE:heapsweep_fake_forking_heap>"
    HEAPSWEEP_EXITS_AT_ONCE="$<TARGET_FILE:heapsweep_exits_at_once>"
    HEAPSWEEP_SPINNING_HEAP="$<TARGET_FILE:heapsweep_fake_spinning_heap>"
    HEAPSWEEP_DENIES_PTRACE="$<TARGET_FILE:heapsweep_denies_ptrace>"
    HEAPSWEEP_LIBRARY_ARCHITECTURE="${CMAKE_LIBRARY_ARCHITECTURE}")
  add_dependencies(heapsweep_explain_tests heapsweep heapsweep-compare heapsweep-explain
                                          heapsweep_denies_ptrace heapsweep_fake_maps_every_block
                                          heapsweep_fake_keeps_memory heapsweep_fake_threaded_heap
                                          heapsweep_fake_forking_heap heapsweep_fake_spinning_heap
                                          heapsweep_exits_at_once)
  heapsweep_apply_flags(heapsweep_explain_tests)
  add_executable(heapsweep_explain_truth_tests ${CMAKE_CURRENT_LIST_DIR}/explain_capped_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/cause_range_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/cause_counts_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/tracer_signals_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../../support/program_run_posix.cpp)
  target_link_libraries(heapsweep_explain_truth_tests PRIVATE heapsweep_compare_core
                        heapsweep_analysis heapsweep_test_support GTest::gtest_main)
  target_compile_definitions(heapsweep_explain_truth_tests PRIVATE
    HEAPSWEEP_PROGRAM="$<TARGET_FILE:heapsweep>"
    HEAPSWEEP_COMPARE="$<TARGET_FILE:heapsweep-compare>"
    HEAPSWEEP_MAPS_EVERY_BLOCK="$<TARGET_FILE:heapsweep_fake_maps_every_block>"
    HEAPSWEEP_EXPLAIN_LIBRARY="$<TARGET_FILE:heapsweep-explain>"
    HEAPSWEEP_EXITS_AT_ONCE="$<TARGET_FILE:heapsweep_exits_at_once>"
    HEAPSWEEP_LIBRARY_ARCHITECTURE="${CMAKE_LIBRARY_ARCHITECTURE}")
  add_dependencies(heapsweep_explain_truth_tests heapsweep heapsweep-compare heapsweep-explain
                   heapsweep_fake_maps_every_block heapsweep_exits_at_once)
  heapsweep_apply_flags(heapsweep_explain_truth_tests)
  gtest_discover_tests(heapsweep_explain_truth_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
  # The real heapsweep's traced runs take gigabytes; the fakes', the tables' and the tampered
  # folders' do not.
  heapsweep_discover_tests(heapsweep_explain_tests "ExplainingRun.*")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/workload_tests.cmake)
