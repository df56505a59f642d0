# The proof of the heap for a user's command: real Debian programs under glibc and tcmalloc, the
# witness of this build's class, and the program with a malloc of its own (heap_proof_tests).
if(NOT WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(witness heapsweep_witness_64)
  else()
    set(witness heapsweep_witness_32)
  endif()
  add_executable(heapsweep_command_proof_tests ${CMAKE_CURRENT_LIST_DIR}/command_proof_test.cpp)
  target_link_libraries(heapsweep_command_proof_tests PRIVATE heapsweep_compare_core
                        heapsweep_analysis heapsweep_test_support GTest::gtest_main)
  target_compile_definitions(heapsweep_command_proof_tests PRIVATE
    HEAPSWEEP_WITNESS_LIBRARY="$<TARGET_FILE:${witness}>"
    HEAPSWEEP_OWN_MALLOC_PROGRAM="$<TARGET_FILE:heapsweep_own_malloc_program>"
    HEAPSWEEP_LIBRARY_ARCHITECTURE="${CMAKE_LIBRARY_ARCHITECTURE}")
  add_dependencies(heapsweep_command_proof_tests ${witness} heapsweep_own_malloc_program)
  heapsweep_apply_flags(heapsweep_command_proof_tests)
  gtest_discover_tests(heapsweep_command_proof_tests DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endif()
