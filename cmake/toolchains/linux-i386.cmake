# A 32-bit Linux (i386) build with Debian's multilib compiler (g++-multilib). The result runs
# natively on an x86-64 kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# glibc's 64-bit time_t (it needs the 64-bit file offsets too), so that the clock's conversion
# keeps counting past 2038-01-19 as it does in a 64-bit build.
set(CMAKE_C_FLAGS_INIT "-m32 -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)

# Where Debian keeps the i386 libraries (the preloaded heaps among them).
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# pkg-config, which FindOpenSSL asks first, must describe the i386 libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
