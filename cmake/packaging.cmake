# Release artefacts: `cpack` in a Linux build makes a .deb of heapsweep and heapsweep-compare,
# in a Windows build a .zip with heapsweep.exe and the README side by side.
set(CPACK_PACKAGE_NAME heapsweep)
set(CPACK_PACKAGE_VENDOR "heapsweep developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")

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
  # heapsweep-compare draws with gnuplot and compares whichever of these heaps are installed.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjemalloc2, libtcmalloc-minimal4, libmimalloc2.0")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
