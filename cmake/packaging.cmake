# Release artefacts: `cpack` in a Linux build makes a .deb of heapsweep and heapsweep-compare
# with their manual pages, in a Windows build a .zip with heapsweep.exe, the licence and a text
# for Windows users side by side. Binaries in both are stripped.
set(CPACK_PACKAGE_NAME heapsweep)
set(CPACK_PACKAGE_VENDOR "heapsweep developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "benchmark of the heap over blocks of doubling size")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "heapsweep-${PROJECT_VERSION}-windows-i686")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "heapsweep developers <heapsweep@users.noreply.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's long description: paragraphs of the control file, each line indented by cpack.
  set(CPACK_PACKAGE_DESCRIPTION
    "heapsweep times one cycle of malloc, a zero fill of every byte and free for
each block size from 1 byte to 2 GiB, doubling each time, on a millisecond
wall clock, and writes one report line per size: the size, the ticks and the
throughput in MB/s. When the heap refuses a block, the report ends with the
C library's error.

heapsweep-compare runs heapsweep several times under each installed heap
(glibc, jemalloc, tcmalloc, mimalloc or a library of your own, through
LD_PRELOAD), proves in every run which heap served it, and judges each heap
against a baseline size by size: the ratio of their mean times with a 95%
interval. It writes every report, CSV tables, results.json, charts of
throughput by block size drawn with gnuplot, and one HTML page.")
  # heapsweep-compare draws with gnuplot and compares whichever of these heaps are installed:
  # Recommends, which apt installs by default, so that a first comparison has heaps to compare.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "gnuplot-nox, libjemalloc2, libtcmalloc-minimal4, libmimalloc2.0")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

  # Debian's place for the licence (its machine-readable copyright format) and the changelog.
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
  string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" licence "${licence}")  # title, copyright
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  set(HEAPSWEEP_LICENSE_BODY " ${licence}")
  configure_file(cmake/debian/copyright.in "${CMAKE_BINARY_DIR}/debian/copyright" @ONLY)
  configure_file(cmake/debian/changelog.in "${CMAKE_BINARY_DIR}/debian/changelog" @ONLY)
  heapsweep_gzip_file(debian_changelog "${CMAKE_BINARY_DIR}/debian/changelog"
                      "${CMAKE_BINARY_DIR}/debian/changelog.gz")
  install(FILES "${CMAKE_BINARY_DIR}/debian/copyright" "${CMAKE_BINARY_DIR}/debian/changelog.gz"
          DESTINATION share/doc/heapsweep)
endif()

include(CPack)
