#!/usr/bin/env bash
# The verdict's calibration through the real program: COMPARISONS comparisons of two sources of
# simulated reports (bench/synthetic_reports.cpp), the second's times divided by RATIO, each
# read by heapsweep-compare --report; then per block size the share of comparisons called
# faster or slower, and the share whose 95% interval in results.json holds RATIO, and how many
# comparisons called at least one size.
# Usage: bench/companion_calibration.sh BUILD_DIR [COMPARISONS] [RUNS] [RATIO]
#   BUILD_DIR holds heapsweep-compare and bench/synthetic_reports (the bench preset).
set -euo pipefail
build_dir=$1
comparisons=${2:-200}
runs=${3:-10}
ratio=${4:-1}
command -v jq >/dev/null || { echo "jq is missing: apt-get install jq" >&2; exit 1; }
for program in "$build_dir/heapsweep-compare" "$build_dir/bench/synthetic_reports"; do
  [ -x "$program" ] || { echo "$program is missing: cmake --build --preset bench" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
factor=$(awk -v r="$ratio" 'BEGIN { printf "%.17g", 1 / r }')
for c in $(seq 1 "$comparisons"); do
  mkdir "$work/$c"
  "$build_dir/bench/synthetic_reports" "$work/$c" "$c" "$runs" a=1 "b=$factor"
  args=()
  for heap in a b; do
    for i in $(seq 1 "$runs"); do args+=(--report "$heap=$work/$c/$heap-$i.txt"); done
  done
  "$build_dir/heapsweep-compare" "${args[@]}" --out "$work/$c/out" >"$work/log" 2>&1 || {
    echo "comparison $c failed:" >&2; tail -5 "$work/log" >&2; exit 1; }
  jq -r --argjson r "$ratio" --argjson c "$c" '.verdicts[0].sizes[] | [.block_size, .verdict,
      (if .ci_low == null then "none" elif .ci_low <= $r and $r <= .ci_high then "in" else "out" end),
      $c]
      | @tsv' "$work/$c/out/results.json" >>"$work/verdicts.tsv"
  rm -rf "$work/$c"
done
printf "%12s %8s %8s %8s\n" "block size" judged called covered
awk -F'\t' -v n="$comparisons" '
  { judged[$1] += ($3 != "none"); called[$1] += ($2 == "faster" || $2 == "slower")
    covered[$1] += ($3 == "in") }
  END { for (s in judged) if (judged[s] > 0)
          printf "%12.0f %7.1f%% %7.1f%% %7.1f%%\n", s, 100 * judged[s] / n, 100 * called[s] / n,
                 100 * covered[s] / judged[s] }' "$work/verdicts.tsv" | sort -n
awk -F'\t' -v n="$comparisons" '
  { judged += ($3 != "none"); called += ($2 == "faster" || $2 == "slower"); covered += ($3 == "in")
    if ($2 == "faster" || $2 == "slower") any[$4] = 1 }
  END { printf "all judged sizes: %d judged, %.2f%% called, %.2f%% covered\n", judged,
               100 * called / judged, 100 * covered / judged
        k = 0; for (c in any) ++k
        printf "comparisons with at least one size called: %d of %d\n", k, n }' "$work/verdicts.tsv"
