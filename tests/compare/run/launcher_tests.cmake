# The launcher a command's measured runs go through: its record read back, the runner's runs
# through it of real programs (a command's own peak memory, its children's, how it ended), and
# heapsweep-compare's figures for a command as a user sees them.
if(NOT WIN32)
  add_executable(heapsweep_touches_memory ${CMAKE_CURRENT_LIST_DIR}/fakes/touches_memory.cpp)
  # Never sanitized: the sanitizer's shadow memory would be part of its peak.
  set_target_properties(heapsweep_touches_memory PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  add_executable(heapsweep_launcher_tests ${CMAKE_CURRENT_LIST_DIR}/launcher_test.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/support/program_run_posix.cpp)
  target_link_libraries(heapsweep_launcher_tests PRIVATE heapsweep_compare_core heapsweep_analysis
                        heapsweep_test_support GTest::gtest_main)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(launcher_witness heapsweep_witness_64)
  else()
    set(launcher_witness heapsweep_witness_32)
  endif()
  target_compile_definitions(heapsweep_launcher_tests PRIVATE
    HEAPSWEEP_LAUNCHER="$<TARGET_FILE:heapsweep_launcher>"
    HEAPSWEEP_TOUCHES_MEMORY="$<TARGET_FILE:heapsweep_touches_memory>"
    HEAPSWEEP_COMPARE="$<TARGET_FILE:heapsweep-compare>"
    HEAPSWEEP_WITNESS_LIBRARY="$<TARGET_FILE:${launcher_witness}>")
  add_dependencies(heapsweep_launcher_tests heapsweep_launcher heapsweep_touches_memory
                   heapsweep-compare ${launcher_witness})
  heapsweep_apply_flags(heapsweep_launcher_tests)
  gtest_discover_tests(heapsweep_launcher_tests DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endif()
