# A command's explaining run: the figures on their own, and the runs over a fixture with known
# heap calls and over Debian programs, under glibc and tcmalloc.
if(NOT WIN32)
  # Plain, as the commands a user compares are: a sanitized program takes no preloaded library.
  add_executable(heapsweep_workload_mallocs_fixture
                 ${CMAKE_CURRENT_LIST_DIR}/workload_mallocs_fixture.cpp)
  set_target_properties(heapsweep_workload_mallocs_fixture PROPERTIES COMPILE_OPTIONS ""
                        LINK_OPTIONS "")
  add_executable(heapsweep_workload_explain_tests ${CMAKE_CURRENT_LIST_DIR}/workload_explain_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/workload_figures_test.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../../support/program_run_posix.cpp)
  target_link_libraries(heapsweep_workload_explain_tests PRIVATE heapsweep_compare_core
                        heapsweep_analysis heapsweep_test_support GTest::gtest_main)
  target_compile_definitions(heapsweep_workload_explain_tests PRIVATE
    HEAPSWEEP_COUNT_LIBRARY="$<TARGET_FILE:heapsweep-count>"
    HEAPSWEEP_MALLOCS_FIXTURE="$<TARGET_FILE:heapsweep_workload_mallocs_fixture>"
    HEAPSWEEP_DENIES_PTRACE="$<TARGET_FILE:heapsweep_denies_ptrace>"
    HEAPSWEEP_LIBRARY_ARCHITECTURE="${CMAKE_LIBRARY_ARCHITECTURE}")
  add_dependencies(heapsweep_workload_explain_tests heapsweep-count
                   heapsweep_workload_mallocs_fixture heapsweep_denies_ptrace)
  heapsweep_apply_flags(heapsweep_workload_explain_tests)
  gtest_discover_tests(heapsweep_workload_explain_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
endif()
