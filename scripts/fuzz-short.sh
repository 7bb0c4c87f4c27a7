#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a short while from its seeds
# in fuzz/corpus/<target>/. Fails on the first crash, sanitizer report,
# failed property or hang; the input that did it is kept under
# build/fuzz/artifacts/<target>/ (run the target on that file to see it again).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
targets=(json_fuzz http_head_fuzz http_connection_fuzz ws_frame_fuzz)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in "${targets[@]}"; do
  artifacts=build/fuzz/artifacts/$target
  mkdir -p "$artifacts" "$work/$target"
  echo "fuzzing $target for ${seconds}s" >&2
  # New inputs go to the scratch corpus (the first directory), never to the seeds.
  if ! build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 \
      -artifact_prefix="$artifacts/" "$work/$target" "fuzz/corpus/$target" \
      >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log" >&2
    echo "fuzz-short: $target failed; the input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^Done ' "$work/$target.log" >&2 || true
done
