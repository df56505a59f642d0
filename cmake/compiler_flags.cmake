# Warnings and sanitizers for the project's own targets (not for GoogleTest's).

set(HEAPSWEEP_SANITIZER_FLAGS
  -fsanitize=address,undefined
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer)

if(HEAPSWEEP_SANITIZE)
  # GoogleTest is built in the same tree and must share the instrumentation of the tests.
  add_compile_options(${HEAPSWEEP_SANITIZER_FLAGS})
  add_link_options(${HEAPSWEEP_SANITIZER_FLAGS})
endif()

function(heapsweep_apply_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(HEAPSWEEP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
