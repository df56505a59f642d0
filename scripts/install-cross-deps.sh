#!/usr/bin/env bash
# What the 32-bit builds and their tests need on Debian 12: the mingw-w64 cross compiler for
# the Windows console executable, Wine (with its 32-bit half) to run it, and the multilib
# compiler with the 32-bit libraries for the Linux i386 build: its OpenSSL, the three heaps the
# comparison preloads and libpng for the browser's check of the page.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$here/lib/packages.sh"
"$here/install-build-deps.sh"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  require_root "adding the i386 architecture"
  as_root dpkg --add-architecture i386
fi
ensure_packages \
  googletest \
  g++-mingw-w64-i686 \
  g++-multilib \
  libssl-dev:i386 \
  libjemalloc2:i386 \
  libmimalloc2.0:i386 \
  libpng-dev:i386 \
  libtcmalloc-minimal4:i386 \
  time \
  wine \
  wine32:i386
