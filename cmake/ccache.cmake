# Compiles through ccache when it is installed (Debian's ccache package), so that a second
# build of the same sources, in another preset or another clone, reuses the objects of the
# first. Off with -DHEAPSWEEP_CCACHE=OFF; a launcher given on the command line wins.
option(HEAPSWEEP_CCACHE "Compile through ccache when it is installed" ON)
if(HEAPSWEEP_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(HEAPSWEEP_CCACHE_PROGRAM ccache)
  if(HEAPSWEEP_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${HEAPSWEEP_CCACHE_PROGRAM}")
  endif()
endif()
