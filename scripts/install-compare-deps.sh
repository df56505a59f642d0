#!/usr/bin/env bash
# What heapsweep-compare uses on Debian 12: gnuplot for its chart and the three heaps it
# compares with glibc's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$here/lib/packages.sh"
ensure_packages gnuplot-nox libjemalloc2 libtcmalloc-minimal4 libmimalloc2.0
