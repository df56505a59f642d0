#!/usr/bin/env bash
# Makes the Debian package from the release build (after the quick start) and installs it with
# apt, as `apt install ./heapsweep_*.deb` does: with its Recommends, gnuplot and the three heaps
# heapsweep-compare compares. cpack needs `file` and dpkg-dev's dpkg-shlibdeps for the package's
# dependencies, which the build alone does not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$here/lib/packages.sh"
cd "$here/.."
[ -f build/release/CMakeCache.txt ] ||
  { echo "install-package.sh: no release build: run the quick start first" >&2; exit 1; }
ensure_packages file dpkg-dev
(cd build/release && cpack)
debs=(build/release/packages/heapsweep_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "install-package.sh: cpack made no single package: ${debs[*]}" >&2
  exit 1
fi
require_root "installing ${debs[0]}"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./${debs[0]}"
