#!/usr/bin/env bash
# What the tests, the benchmarks and the checks need on Debian 12, on top of the build: among
# them git, whose list of the project's files the style check reads, debootstrap for the quick
# start's check in a fresh Debian, and ccache, which the builds use when it is installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$here/lib/packages.sh"
"$here/install-build-deps.sh"
"$here/install-compare-deps.sh"
ensure_packages \
  googletest \
  libbenchmark-dev \
  libfaketime \
  hyperfine \
  jq \
  clang-format \
  clang-tidy \
  dpkg-dev \
  file \
  lintian \
  man-db \
  unzip \
  chromium \
  libpng-dev \
  poppler-utils \
  ccache \
  debootstrap \
  git
