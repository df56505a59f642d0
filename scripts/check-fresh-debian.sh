#!/usr/bin/env bash
# Meets the project as a newcomer does: in a fresh Debian 12 root file system
# (`debootstrap --variant=minbase bookworm`, the main suite only, as a fresh install is before
# its first security update), as root, runs the README's quick start exactly as the README
# writes it, on a clone of the commit checked out, and fails unless it ends with a report.
#
# The pristine root file system is kept as a tarball in $HEAPSWEEP_CACHE_DIR (default
# /var/cache/heapsweep) and made again when the mirror publishes a new bookworm (a point
# release); every run unpacks a fresh copy of it, so nothing one run installs reaches the next.
# The mirror is the one apt uses for bookworm on this machine (or $HEAPSWEEP_DEBIAN_MIRROR).
# With --test-command it then runs the README's test command in the same root file system, to
# measure what that downloads and how long it takes (about 20 minutes; not part of CI).
# With --package it then runs the README's package block (the .deb made from the quick start's
# build and installed with apt, as `apt install ./heapsweep_*.deb` does, with its Recommends)
# and the examples of heapsweep-compare's manual page as written, in a folder of their own (a
# few minutes; not part of CI).
# Usage: scripts/check-fresh-debian.sh [--test-command | --package]   (as root, or through sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
# shellcheck source=scripts/lib/packages.sh
. scripts/lib/packages.sh

fail() {
  echo "check-fresh-debian: $*" >&2
  exit 1
}

with_test_command=no
with_package=no
case "${1-}" in
  "") ;;
  --test-command) with_test_command=yes ;;
  --package) with_package=yes ;;
  *) fail "unknown argument \"$1\": the only ones are --test-command and --package" ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  require_root "making a Debian root file system and running commands in it"
  exec sudo -- "$0" "$@"
fi
# The mounts below are made in a mount namespace of this script's own, so that none of them
# outlives the script, and each is private (below), so that none reaches the machine's own
# /dev, whatever its mounts' propagation. In a chroot "/" is no mount point, whose propagation
# unshare cannot change: there the private mounts alone do it.
if [ -z "${HEAPSWEEP_FRESH_DEBIAN_NAMESPACE-}" ]; then
  export HEAPSWEEP_FRESH_DEBIAN_NAMESPACE=1
  if unshare --mount --propagation private true 2>/dev/null; then
    exec unshare --mount --propagation private -- "$0" "$@"
  fi
  exec unshare --mount --propagation unchanged -- "$0" "$@"
fi
ensure_packages debootstrap git

# The fenced block after the README's line "<!-- NAME: ... -->".
readme_block() {
  awk -v marker="<!-- $1: " 'index($0, marker) == 1 { marked = 1; next }
                   marked && /^```/ { if (inside) exit; inside = 1; next }
                   inside { print }' README.md
}
quick_start=$(readme_block quick-start)
[ -n "$quick_start" ] || fail "README.md has no command block after a <!-- quick-start: ... --> line"
if [ "$with_test_command" = yes ]; then
  test_command=$(readme_block test-command)
  [ -n "$test_command" ] ||
    fail "README.md has no command block after a <!-- test-command: ... --> line"
fi

# The URI of the first apt source that serves the suite bookworm, in either format.
mirror_from_apt_sources() {
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && files+=("$file")
  done
  [ "${#files[@]}" -gt 0 ] || return 0
  awk '
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[ \t]*$/) { uris = ""; suites = ""; types = ""; next }
      if ($1 == "URIs:") uris = $2
      if ($1 == "Types:") types = $0
      if ($1 == "Suites:") suites = $0
      if (uris != "" && types ~ /[ \t]deb([ \t]|$)/ && suites ~ /[ \t]bookworm([ \t]|$)/) {
        print uris; exit
      }
      next
    }
    $1 == "deb" {
      field = 2
      if ($field ~ /^\[/) { while ($field !~ /\]$/) field++; field++ }
      if ($(field + 1) == "bookworm") { print $field; exit }
    }' "${files[@]}"
}
mirror=${HEAPSWEEP_DEBIAN_MIRROR:-$(mirror_from_apt_sources)}
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}
architecture=$(dpkg --print-architecture)

# The pristine root file system, made once per published bookworm: the Date line of the
# suite's Release file names the one the tarball was made from.
cache_dir=${HEAPSWEEP_CACHE_DIR:-/var/cache/heapsweep}
mkdir -p "$cache_dir"
pristine="$cache_dir/bookworm-minbase-$architecture.tar"
release_date=$(wget -qO- "$mirror/dists/bookworm/Release" | sed -n 's/^Date: //p') ||
  fail "cannot read $mirror/dists/bookworm/Release"
[ -n "$release_date" ] || fail "$mirror/dists/bookworm/Release has no Date line"
stamp="$mirror bookworm $architecture $release_date"

# Everything this run mounts or makes, undone on every way out. The root is removed only once
# nothing is mounted below it, and never across a file system boundary.
work=$(mktemp -d /var/tmp/heapsweep-fresh-debian.XXXXXX)
root="$work/root"
mounted=()
clean_up() {
  local status=$? index
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[index]}" 2>/dev/null || umount --lazy "${mounted[index]}" ||
      echo "check-fresh-debian: cannot unmount ${mounted[index]}" >&2
  done
  if grep -qE " $root(/| )" /proc/self/mounts; then
    echo "check-fresh-debian: left $work in place: something is still mounted below it" >&2
    status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

(
  flock 9
  if [ ! -f "$pristine" ] || [ "$(cat "$pristine.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "=== fresh Debian: debootstrap --variant=minbase bookworm $mirror"
    made="$work/made"
    debootstrap --variant=minbase --arch="$architecture" bookworm "$made" "$mirror" \
      > "$work/debootstrap.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
    rm -f "$made"/var/cache/apt/archives/*.deb
    tar --numeric-owner -C "$made" -cf "$pristine.new" .
    mv "$pristine.new" "$pristine"
    echo "$stamp" > "$pristine.stamp"
    rm -rf --one-file-system "$made"
  fi
) 9> "$cache_dir/lock"

echo "=== fresh Debian: the quick start, as root, in a fresh bookworm (main suite only)"
mkdir "$root"
tar --numeric-owner -C "$root" -xf "$pristine"
cp /etc/resolv.conf "$root/etc/resolv.conf"
sources=$(cat "$root/etc/apt/sources.list")
[ "$sources" = "deb $mirror bookworm main" ] ||
  fail "the root file system's apt sources are [$sources], not bookworm's main suite alone"
# A clone, as a newcomer has (the test command asks git for the project's files), of the commit
# checked out here: committed files only, no build folder.
clone="$root/root/heapsweep"
git clone --quiet --no-hardlinks --no-checkout "$checkout" "$clone"
git -C "$clone" fetch --quiet "$checkout" HEAD
git -C "$clone" checkout --quiet --detach FETCH_HEAD

# Mounts at a path in the root file system, and makes the mount private: a bind of a shared
# mount would otherwise be its peer, and what is mounted below it would appear on the machine.
mount_in_root() {
  local target="$root$1"
  shift
  mount "$@" "$target"
  mounted+=("$target")
  mount --make-private "$target"
}
mount_in_root "" --bind "$root"
mount_in_root /proc -t proc proc
mount_in_root /sys -t sysfs sysfs
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts
mount_in_root /dev/shm -t tmpfs tmpfs

# run_in_root NAME COMMAND: runs the command as root in the root file system, from the checkout,
# with its output in $work/NAME.log; sets status and seconds.
run_in_root() {
  status=0
  local started=$SECONDS
  # A login's environment, not this script's: what root has after `su -` on a fresh system.
  env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 ${http_proxy:+http_proxy="$http_proxy"} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    timeout 3600 chroot "$root" /bin/bash -c "cd /root/heapsweep && $2" \
    > "$work/$1.log" 2>&1 < /dev/null || status=$?
  seconds=$((SECONDS - started))
}
# The size of the packages apt has fetched into the root file system so far, in bytes.
downloaded() {
  du -cb "$root"/var/cache/apt/archives/*.deb 2>/dev/null | tail -n 1 | cut -f 1
}

run_in_root quick-start "$quick_start"
log="$work/quick-start.log"
quick_start_bytes=$(downloaded)
grep '^Need to get' "$log" || true
echo "Downloaded: $((quick_start_bytes / 1000000)) MB of packages (/var/cache/apt/archives)"
if [ "$status" -ne 0 ]; then
  tail -n 30 "$log" >&2
  fail "the quick start failed (status $status) after $seconds s: $quick_start"
fi
# The report: its first line, then one line per size up to 2^31 or a refused block.
if ! grep -qE $'^ +1( .*)?\r$' "$log" ||
  ! grep -qE $'^  2147483648( .*)?\r$|^malloc\\(\\): #' "$log"; then
  tail -n 30 "$log" >&2
  fail "the quick start printed no whole report"
fi
echo "check-fresh-debian: the quick start passed in $seconds s"

if [ "$with_test_command" = yes ]; then
  echo "=== fresh Debian: the test command, as root, after the quick start"
  run_in_root test-command "$test_command"
  log="$work/test-command.log"
  mkdir -p "$checkout/build"
  cp "$log" "$checkout/build/fresh-debian-test-command.log"
  echo "Its output: $checkout/build/fresh-debian-test-command.log"
  grep '^Need to get' "$log" || true
  echo "Downloaded: $((($(downloaded) - quick_start_bytes) / 1000000)) MB of packages more"
  grep -E '^(=== time of each step|[ 0-9]{5} s  )|tests passed' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    fail "the test command failed (status $status) after $seconds s: $test_command"
  fi
  echo "check-fresh-debian: the test command passed in $seconds s"
fi

if [ "$with_package" = yes ]; then
  echo "=== fresh Debian: the package, installed with apt, and the manual page's examples"
  # The examples as the page shows them: the lines between .nf and .fi of EXAMPLE, unescaped.
  examples=$(sed -n '/^\.SH EXAMPLE/,/^\.SH/p' man/heapsweep-compare.1 | sed -n '/^\.nf/,/^\.fi/p' |
             sed -e '/^\.nf/d' -e '/^\.fi/d' -e 's/\\-/-/g' -e 's/\\e/\\/g')
  [ -n "$examples" ] || fail "man/heapsweep-compare.1 has no EXAMPLE block"
  package=$(readme_block package)
  [ -n "$package" ] || fail "README.md has no command block after a <!-- package: ... --> line"
  run_in_root package "$package"
  log="$work/package.log"
  grep '^Need to get' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    fail "the README's package block failed (status $status): $package"
  fi
  run_in_root examples "mkdir -p /root/examples && cd /root/examples && set -e
$examples"
  log="$work/examples.log"
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    fail "the manual page's examples failed on a default install (status $status): $examples"
  fi
  grep -E '^(jemalloc|tcmalloc|mimalloc|glibc2):' "$log" || true
  echo "check-fresh-debian: the package installed and its manual page's examples passed in $seconds s"
fi
