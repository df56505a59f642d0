#!/usr/bin/env bash
# Heaps compared on Debian's own programs, as a user would: jq over a 10 MB JSON file, xz, sort
# and a Python script that allocates, each a workload of one comparison of the four heaps; then
# COUNT A/As (glibc against glibc under another name) on jq and python3, seeds 1 to COUNT.
# Prints the commands, the tables and verdicts, and each A/A's calls, with the machine and load.
# A comparison that ends with a status other than 0 stops the script with that status and the
# comparison's standard error; so does an A/A without its four verdict lines.
#
# Usage: bench/real-commands.sh WORK COUNT
#   WORK    a folder for the data files and the results (made; must not exist)
#   COUNT   A/As to run (0 for none)
# Environment: COMPARE, the heapsweep-compare to run (default build/release/heapsweep-compare).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: real-commands.sh WORK COUNT" >&2; exit 2; }
work=$1 count=$2
compare=${COMPARE:-build/release/heapsweep-compare}
[ -x "$compare" ] || { echo "real-commands: $compare is missing: build the release preset" >&2; exit 1; }
[[ $count =~ ^[0-9]+$ ]] || { echo "real-commands: COUNT must be a count" >&2; exit 1; }
# A comparison that did not end with 0 leaves figures that may be wrong or partial: the script
# stops with its status and what it said, rather than print them as a row.
stop_unless_ended_well() {
  local what=$1 status=$2 errors=$3
  if [ "$status" -ne 0 ]; then
    echo "real-commands: $what: heapsweep-compare ended with status $status:" >&2
    cat "$errors" >&2
    exit "$status"
  fi
}
mkdir "$work"
python=/usr/bin/python3
"$python" - "$work" <<'PY'
import json, random, sys
work = sys.argv[1]
random.seed(1)
words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
with open(f"{work}/big.json", "w") as out:
    json.dump([{"name": f"n{i}", "tags": random.sample(words, 5),
                "vals": [random.randint(0, 1000) for _ in range(8)]} for i in range(40000)], out)
with open(f"{work}/words.txt", "w") as out:
    for i in range(600000):
        out.write(f"{random.getrandbits(32):08x} {random.choice(words)}\n")
with open(f"{work}/words.txt") as whole, open(f"{work}/words-small.txt", "w") as out:
    out.write(whole.read(1500000))
with open(f"{work}/alloc.py", "w") as out:
    out.write("d = {i: [i, str(i), {'k': i}] for i in range(300000)}\nprint(len(d))\n")
PY
cat > "$work/workloads.txt" <<WL
jq /usr/bin/jq -c [.[]|{k:.name,t:(.tags|sort),v:(.vals|add)}]|length $work/big.json
xz /usr/bin/xz -c -3 -T1 $work/words-small.txt
sort /usr/bin/sort -S 64M $work/words.txt
python3 $python $work/alloc.py
WL
grep -E '^(jq|python3) ' "$work/workloads.txt" > "$work/aa-two.txt"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
echo "Load average (1, 5, 15 min) before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "\$ heapsweep-compare --runs 10 --warmup 1 --out four --workloads workloads.txt"
start=$(date +%s)
status=0
"$compare" --runs 10 --warmup 1 --out "$work/four" --workloads "$work/workloads.txt" \
  > "$work/four.txt" 2> "$work/four.err" || status=$?
stop_unless_ended_well "the four heaps" "$status" "$work/four.err"
echo "exit status $status, $(( $(date +%s) - start )) s"
sed -n '/^| workload/,$p' "$work/four.txt"
grep 'not in place\|escaped\|dropped\|failed' "$work/four.err" || true
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$count" -gt 0 ] || exit 0
echo
echo "| seed | exit | verdicts | called | which |"
echo "|---:|---:|---:|---:|:---|"
verdicts_total=0 called_total=0
expected_verdicts=4
for ((seed = 1; seed <= count; seed++)); do
  out=$work/aa-$seed
  status=0
  "$compare" --heaps glibc --variant glibc2=glibc --runs 10 --seed "$seed" --no-explain \
    --out "$out" --workloads "$work/aa-two.txt" > "$out.txt" 2> "$out.err" || status=$?
  stop_unless_ended_well "A/A seed $seed" "$status" "$out.err"
  # Counted from the file, as grep -c counts an empty string as one line. A called verdict
  # begins with its ratio ("jq: glibc2 1.04x slower than glibc ..."); "no clear difference"
  # and "too few runs to judge" do not.
  grep -E '^(jq|python3): glibc2 ' "$out.txt" > "$out.verdicts" || true
  verdicts=$(grep -c . "$out.verdicts" || true)
  if [ "$verdicts" -ne "$expected_verdicts" ]; then
    echo "real-commands: A/A seed $seed: $verdicts verdict lines in $out.txt, not" \
      "$expected_verdicts (wall time and peak memory on jq and python3)" >&2
    exit 1
  fi
  called=$(grep -cE '^[^ ]+: glibc2 [0-9.]+x ' "$out.verdicts" || true)
  which=$(grep -E '^[^ ]+: glibc2 [0-9.]+x ' "$out.verdicts" | tr '\n' ';' || true)
  verdicts_total=$((verdicts_total + verdicts)) called_total=$((called_total + called))
  echo "| $seed | $status | $verdicts | $called | ${which:-} |"
done
echo
echo "A/As: $called_total of $verdicts_total verdicts called"
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
