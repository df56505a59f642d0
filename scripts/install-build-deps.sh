#!/usr/bin/env bash
# What building heapsweep needs on Debian 12: a C++ compiler, CMake and Ninja.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$here/lib/packages.sh"
ensure_packages g++ cmake ninja-build
