# A 32-bit Windows console executable, cross-built with Debian's mingw-w64 (g++-mingw-w64-i686)
# and run under Wine wherever CMake runs a target program (tests, test discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The POSIX-threads flavour: GoogleTest needs std::mutex, which GCC 12's win32 flavour lacks.
# heapsweep itself starts no thread, and the static link below keeps winpthread inside.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and libgcc linked in, so the executable needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(HEAPSWEEP_WINE NAMES wine)
if(HEAPSWEEP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HEAPSWEEP_WINE})
endif()
