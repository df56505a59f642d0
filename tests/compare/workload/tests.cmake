# The proof of the heap for a user's command: real Debian programs under glibc and tcmalloc, the
# witness of this build's class, and the program with a malloc of its own (heap_proof_tests).
if(NOT WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(witness heapsweep_witness_64)
  else()
    set(witness heapsweep_witness_32)
  endif()
  add_executable(heapsweep_allocates ${CMAKE_CURRENT_LIST_DIR}/fakes/allocates.cpp)
  set_target_properties(heapsweep_allocates PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  # The other class where the compiler can make it, as the probe's other class is.
  set(other_class_program "")
  if(HEAPSWEEP_CAN_BUILD_OTHER_CLASS)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(other_flag -m32)
    else()
      set(other_flag -m64)
    endif()
    add_executable(heapsweep_allocates_other_class ${CMAKE_CURRENT_LIST_DIR}/fakes/allocates.cpp)
    set_target_properties(heapsweep_allocates_other_class PROPERTIES COMPILE_OPTIONS ""
                                                                     LINK_OPTIONS "")
    target_compile_options(heapsweep_allocates_other_class PRIVATE ${other_flag})
    target_link_options(heapsweep_allocates_other_class PRIVATE ${other_flag})
    set(other_class_program "$<TARGET_FILE:heapsweep_allocates_other_class>")
  endif()
  add_executable(heapsweep_command_proof_tests ${CMAKE_CURRENT_LIST_DIR}/command_proof_test.cpp)
  target_link_libraries(heapsweep_command_proof_tests PRIVATE heapsweep_compare_core
                        heapsweep_analysis heapsweep_test_support GTest::gtest_main)
  target_compile_definitions(heapsweep_command_proof_tests PRIVATE
    HEAPSWEEP_WITNESS_LIBRARY="$<TARGET_FILE:${witness}>"
    HEAPSWEEP_OWN_MALLOC_PROGRAM="$<TARGET_FILE:heapsweep_own_malloc_program>"
    HEAPSWEEP_ALLOCATES="$<TARGET_FILE:heapsweep_allocates>"
    HEAPSWEEP_OTHER_CLASS_PROGRAM="${other_class_program}"
    HEAPSWEEP_LIBRARY_ARCHITECTURE="${CMAKE_LIBRARY_ARCHITECTURE}")
  if(HEAPSWEEP_CAN_BUILD_OTHER_CLASS)
    add_dependencies(heapsweep_command_proof_tests heapsweep_allocates_other_class)
  endif()
  add_dependencies(heapsweep_command_proof_tests ${witness} heapsweep_own_malloc_program
                   heapsweep_allocates)
  heapsweep_apply_flags(heapsweep_command_proof_tests)
  gtest_discover_tests(heapsweep_command_proof_tests DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endif()
