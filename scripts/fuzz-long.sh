#!/usr/bin/env bash
# A long fuzzing run: every target in fuzz/ (each fuzz/<target>.cpp) for
# FUZZ_SECONDS (default 600) from its seeds, one after another, then the
# inputs it found merged into fuzz/corpus/<target>/ where they add coverage
# (libFuzzer's -merge=1 keeps only those). Review and commit the new seeds.
# Prints executions, coverage and new seeds per target; fails on the first
# crash, sanitizer report or hang, keeping the input under
# build/fuzz/artifacts/<target>/. Run it alone: it keeps a core busy.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-600}
targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "${targets[@]}"

for target in "${targets[@]}"; do
  seeds=fuzz/corpus/$target
  found=build/fuzz/long/$target  # kept, so a later run goes on from here
  artifacts=build/fuzz/artifacts/$target
  log=build/fuzz/long/$target.log
  mkdir -p "$seeds" "$found" "$artifacts"
  echo "fuzzing $target for ${seconds}s" >&2
  if ! nice build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$found" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz-long: $target failed; the input is in $artifacts/" >&2
    exit 1
  fi
  before=$(find "$seeds" -type f | wc -l)
  build/fuzz/fuzz/"$target" -merge=1 "$seeds" "$found" >"$log.merge" 2>&1
  after=$(find "$seeds" -type f | wc -l)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  echo "$target: $executions executions in ${seconds}s, $coverage, $((after - before)) new seeds" >&2
done
