#!/usr/bin/env bash
# Makes the release artefacts with cpack from the release and windows-i686 builds and checks
# what they hold: the .deb both programs and the README, the .zip heapsweep.exe and the README.
set -euo pipefail
cd "$(dirname "$0")/.."

(cd build/release && cpack)
deb=$(ls build/release/packages/heapsweep_*.deb)
contents=$(dpkg-deb --contents "$deb")
grep -q '\./usr/bin/heapsweep$' <<<"$contents"
grep -q '\./usr/bin/heapsweep-compare$' <<<"$contents"
grep -q '\./usr/share/doc/heapsweep/README.md$' <<<"$contents"
echo "$deb: $(dpkg-deb --field "$deb" Package Version Architecture Depends Recommends | tr '\n' ' ')"

(cd build/windows-i686 && cpack)
zip=$(ls build/windows-i686/packages/heapsweep-*-windows-i686.zip)
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "README.md heapsweep.exe " ]
echo "$zip: $(unzip -Z1 "$zip" | tr '\n' ' ')"
