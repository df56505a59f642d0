#!/usr/bin/env bash
# What building heapsweep needs on Debian 12: a C++ compiler, CMake, Ninja, and for
# heapsweep-compare Boost.Math (the rank test), nlohmann json and libcrypto (the SHA-256 of the
# heapsweep that ran).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$here/lib/packages.sh"
ensure_packages g++ cmake ninja-build libboost-dev nlohmann-json3-dev libssl-dev
