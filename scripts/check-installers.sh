#!/usr/bin/env bash
# Checks how the installers reach root (scripts/lib/packages.sh), with stand-ins for id, sudo,
# dpkg-query and apt-get first on PATH: as root they run apt-get directly, with a usable sudo
# through it, and without one they run nothing and stop with one sentence naming what to run.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
installer="$PWD/scripts/install-compare-deps.sh"
script=$(command -v script)

# The only commands the installers find: the stand-ins, for a user (uid $1) whose sudo is $2
# (none, nopasswd, password or refused), and the few real tools they use. So the machine's own
# sudo and apt-get are out of reach. With $3 = all, every package is installed.
# shellcheck disable=SC2016 # the stand-ins' own $1 and $@, expanded when they run
make_stand_ins() {
  local bin="$work/bin" tool
  rm -rf "$bin" && mkdir -p "$bin"
  printf '#!/bin/sh\ncase "$1" in -u) echo %s ;; -un) echo tester ;; esac\n' "$1" > "$bin/id"
  if [ "${3:-}" = all ]; then
    printf '#!/bin/sh\necho "install ok installed"\n' > "$bin/dpkg-query"
  else
    printf '#!/bin/sh\nexit 1\n' > "$bin/dpkg-query"  # nothing is installed
  fi
  printf '#!/bin/sh\necho "apt-get $1" >> "%s/calls"\n' "$work" > "$bin/apt-get"
  case "$2" in
    nopasswd) printf '#!/bin/sh\n[ "$1" = -n ] && exit 0\necho sudo >> "%s/calls"\nexec "$@"\n' \
                "$work" > "$bin/sudo" ;;
    password | refused) printf '#!/bin/sh\nexit 1\n' > "$bin/sudo" ;;
  esac
  chmod +x "$bin"/*
  # Linked after the chmod, which would otherwise reach the real files.
  for tool in bash env dirname basename grep; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
  done
}

failures=0
# check WHAT UID SUDO TERMINAL(yes/no) STATUS CALLS MESSAGE(regex, "" for none)
check() {
  local what=$1 uid=$2 sudo=$3 terminal=$4 want_status=$5 want_calls=$6 want_message=$7
  make_stand_ins "$uid" "$sudo"
  rm -f "$work/calls" && touch "$work/calls"
  local status=0
  if [ "$terminal" = yes ]; then
    env -u HEAPSWEEP_ROOT_COMMAND PATH="$work/bin" "$script" -qec "$installer 2>'$work/stderr'" /dev/null \
      < /dev/null > /dev/null || status=$?
  else
    env -u HEAPSWEEP_ROOT_COMMAND PATH="$work/bin" "$installer" \
      < /dev/null > /dev/null 2> "$work/stderr" || status=$?
  fi
  local calls message
  calls=$(tr '\n' ' ' < "$work/calls")
  message=$(cat "$work/stderr")
  if [ "$status" != "$want_status" ] || [ "$calls" != "$want_calls" ] ||
    { [ -z "$want_message" ] && [ -n "$message" ]; } ||
    { [ -n "$want_message" ] && ! grep -qxE "$want_message" <<<"$message"; }; then
    echo "FAILED $what: status $status, calls [$calls], message [$message]"
    failures=$((failures + 1))
  else
    echo "ok     $what"
  fi
}

stop="install-compare-deps\.sh: installing gnuplot-nox .* needs root, and"
then_run="run \`$installer\` as root, then run this again\."
check "root installs directly" 0 none no 0 "apt-get update apt-get install " ""
check "sudo without a password is used" 1000 nopasswd no 0 \
  "sudo apt-get update sudo apt-get install " ""
check "no sudo stops" 1000 none no 1 "" "$stop sudo is not installed: $then_run"
check "sudo with a password and no terminal stops" 1000 password no 1 "" \
  "$stop sudo needs a password with no terminal to ask for it: $then_run"
check "sudo refusing the user stops" 1000 refused yes 1 "" "$stop sudo refused tester: $then_run"

# With everything installed: nothing is run, not even sudo, and it says so.
make_stand_ins 1000 none all
rm -f "$work/calls" && touch "$work/calls"
status=0
said=$(env -u HEAPSWEEP_ROOT_COMMAND PATH="$work/bin" "$installer" < /dev/null 2> "$work/stderr") ||
  status=$?
want="install-compare-deps.sh: all there: gnuplot-nox libjemalloc2 libtcmalloc-minimal4 libmimalloc2.0"
if [ "$status" != 0 ] || [ -s "$work/calls" ] || [ -s "$work/stderr" ] || [ "$said" != "$want" ]; then
  echo "FAILED all installed: status $status, calls [$(tr '\n' ' ' < "$work/calls")], said [$said]"
  failures=$((failures + 1))
else
  echo "ok     all installed says so"
fi
[ "$failures" -eq 0 ]
