#!/usr/bin/env bash
# Fails when a source file is not formatted with the project's .clang-format or when
# clang-tidy finds anything in the project's own files.
# Usage: scripts/check-style.sh BUILD_DIR   (a configured build with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/release}
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')

echo "=== clang-format"
clang-format --dry-run -Werror "${sources[@]}"

echo "=== clang-tidy"
mapfile -t translation_units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '^bench/')
run-clang-tidy -p "$build_dir" -quiet "${translation_units[@]/#/$PWD/}" > "$build_dir/clang-tidy.log" 2>&1 ||
  { grep -E '(warning|error):' "$build_dir/clang-tidy.log"; exit 1; }
echo "clang-tidy: clean"
