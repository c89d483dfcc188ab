#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan and runs each for the given number of
# seconds (default 60), each on its own copy of the seed corpus. Prints the runs and findings of
# each target; a finding (saved under build/fuzz/runs/findings-*) fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

runs=build/fuzz/runs
status=0
for target in dates profile templates journal; do
  corpus=$runs/corpus-$target
  findings=$runs/findings-$target
  mkdir -p "$corpus" "$findings"
  cp -n fuzz/corpus/$target/* "$corpus/"
  log=$runs/$target.log
  build/fuzz/fuzz/fuzz_$target "$corpus" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || true
  executed=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  found=$(find "$findings" -type f | wc -l)
  echo "fuzz_$target: ${executed:-0} runs in ${seconds} s, $found findings"
  if [ "$found" -ne 0 ] || [ -z "$executed" ]; then
    tail -40 "$log"
    status=1
  fi
done
exit $status
