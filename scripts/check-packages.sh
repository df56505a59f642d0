#!/usr/bin/env bash
# Makes the release artefacts with cpack from the release and windows-i686 builds and checks
# them: the .deb holds both programs stripped, their manual pages (which man finds), the README,
# the copyright and the changelog, and lintian finds no error or warning in it; the .zip holds
# heapsweep.exe stripped, the LICENSE and README.txt with CR LF line ends.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "check-packages: $*" >&2
  exit 1
}
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

(cd build/release && cpack)
deb=$(ls build/release/packages/heapsweep_*.deb)
contents=$(dpkg-deb --contents "$deb")
for path in bin/heapsweep bin/heapsweep-compare share/doc/heapsweep/README.md \
  share/doc/heapsweep/docs/verdict.md share/doc/heapsweep/docs/compare-example.png \
  share/doc/heapsweep/copyright share/doc/heapsweep/changelog.gz \
  share/man/man1/heapsweep.1.gz share/man/man1/heapsweep-compare.1.gz; do
  grep -q " \./usr/$path\$" <<<"$contents" || fail "$deb lacks /usr/$path"
done
# apt installs Recommends by default: a first comparison then has three heaps to compare.
recommends=$(dpkg-deb --field "$deb" Recommends)
for package in gnuplot-nox libjemalloc2 libtcmalloc-minimal4 libmimalloc2.0; do
  grep -qw -- "$package" <<<"$recommends" || fail "$deb does not recommend $package: [$recommends]"
done
# The figures are means with 95% intervals; medians and spread were an earlier release's.
if dpkg-deb --field "$deb" Description | grep -qiE 'median|spread'; then
  fail "$deb's description speaks of medians or spread"
fi
dpkg-deb --extract "$deb" "$unpacked/deb"
for program in heapsweep heapsweep-compare; do
  file "$unpacked/deb/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
  MANPATH="$unpacked/deb/usr/share/man" man -P cat "$program" 2>/dev/null | grep -q "^NAME" ||
    fail "man $program finds no page in $deb"
done
# Warnings too, not only errors; lintian's notes for the hardening flags stay informational.
# As root, lintian runs as nobody on a copy of the package: it advises against root privileges
# (it unpacks what it is given), and nobody may not read the build folder.
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$unpacked"
  cp "$deb" "$unpacked/"
  (cd "$unpacked" && HOME="$unpacked" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    lintian --fail-on error,warning "$(basename "$deb")") || fail "lintian finds fault with $deb"
else
  lintian --fail-on error,warning "$deb" || fail "lintian finds fault with $deb"
fi
echo "$deb: $(dpkg-deb --field "$deb" Package Version Architecture Depends Recommends | tr '\n' ' ')"

(cd build/windows-i686 && cpack)
zip=$(ls build/windows-i686/packages/heapsweep-*-windows-i686.zip)
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "LICENSE README.txt heapsweep.exe " ] ||
  fail "$zip holds $(unzip -Z1 "$zip" | tr '\n' ' ')"
unzip -q "$zip" -d "$unpacked/zip"
file "$unpacked/zip/heapsweep.exe" | grep -q 'stripped' || fail "heapsweep.exe is not stripped"
if grep -q $'[^\r]$' "$unpacked/zip/README.txt" || grep -q $'^$' "$unpacked/zip/README.txt"; then
  fail "README.txt in $zip has a line without CR LF"
fi
echo "$zip: $(unzip -Z1 "$zip" | tr '\n' ' ')"
