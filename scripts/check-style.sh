#!/usr/bin/env bash
# Fails when a source file is not formatted with the project's .clang-format or when
# clang-tidy finds anything in the project's own files: those of the native build and, when
# the windows-i686 build is configured, the Windows-only ones with mingw-w64's headers.
# Usage: scripts/check-style.sh [BUILD_DIR]   (a configured native build, default build/release)
# With HEAPSWEEP_CLANG_TIDY_CACHE set to a folder, a file clang-tidy found clean is checked again
# only when what clang-tidy reads of it has changed (scripts/lib/clang-tidy-cached).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/release}
windows_build_dir=build/windows-i686
tidy="$PWD/scripts/lib/clang-tidy-cached"
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')

echo "=== clang-format"
clang-format --dry-run -Werror "${sources[@]}"

echo "=== clang-tidy"
mapfile -t native < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '^bench/')
# One process per core this one may use (nproc follows taskset), not per core of the machine.
# A line per file as it is done, so that a cold run (minutes) shows that it moves.
progress() {
  local done=0 line
  while IFS= read -r line; do
    # An invocation, which ends with its file, can follow output that did not end its line.
    if [[ $line == *"$tidy "* ]]; then
      done=$((done + 1))
      echo "clang-tidy: $done of $1: ${line##* }"
    fi
  done
}
# run-clang-tidy checks those of them that the build compiles.
compiled=0
for file in "${native[@]}"; do
  if grep -qF "\"$PWD/$file\"" "$build_dir/compile_commands.json"; then
    compiled=$((compiled + 1))
  fi
done
run-clang-tidy -j "$(nproc)" -clang-tidy-binary "$tidy" -p "$build_dir" -quiet \
  "${native[@]/#/$PWD/}" 2>&1 | tee "$build_dir/clang-tidy.log" | progress "$compiled" ||
  { grep -E '(warning|error):' "$build_dir/clang-tidy.log"; exit 1; }

if [ -f "$windows_build_dir/compile_commands.json" ]; then
  mapfile -t windows < <(printf '%s\n' "${sources[@]}" | grep -E '(windows/.*|_windows)\.cpp$')
  # clang needs the cross compiler's own search path to find its headers.
  extra_args=(--extra-arg=--target=i686-w64-mingw32 --extra-arg=-nostdinc --extra-arg=-nostdinc++)
  while read -r dir; do
    extra_args+=("--extra-arg=-isystem$dir")
  done < <(i686-w64-mingw32-g++-posix -E -x c++ - -v < /dev/null 2>&1 |
           sed -n '/#include <...> search starts here:/,/End of search list./p' | grep '^ ')
  printf '%s\n' "${windows[@]/#/$PWD/}" |
    xargs -P "$(nproc)" -I '{}' "$tidy" -p="$windows_build_dir" -quiet "${extra_args[@]}" '{}' \
      > "$windows_build_dir/clang-tidy.log" 2>&1 ||
    { grep -E '(warning|error):' "$windows_build_dir/clang-tidy.log"; exit 1; }
fi
echo "clang-tidy: clean"
