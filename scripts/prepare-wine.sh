#!/usr/bin/env bash
# Creates the throwaway Wine prefix that the windows-i686 tests run in, before the tests start,
# so that parallel tests never race to create it. The settings match the windows-i686 test
# preset in CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX="$PWD/build/windows-i686/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"
wine wineboot --init
wineserver --wait
