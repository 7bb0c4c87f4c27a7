#!/usr/bin/env bash
# The side-by-side benchmark in one command: builds the release server and the
# load generator, installs the plan peers' packages, and runs the server,
# nginx, h2o and the Node.js and Bun peers in a private network namespace
# (root needed).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target writejson10 loadgen -j2
# Exactly as locked; bun's own package links the binary of its platform
# package (@oven/bun-linux-x64 here) in place of its placeholder.
if ! cmp -s bench/package-lock.json bench/node_modules/.installed-lock.json; then
  (cd bench && npm ci --no-audit --no-fund --loglevel=error)
  cp bench/package-lock.json bench/node_modules/.installed-lock.json
fi
if ! bun=$(bench/node_modules/.bin/bun --version 2>&1); then
  echo "bench: bun does not run here: $bun" >&2
  exit 1
fi

exec unshare -n bash -c 'ip link set lo up && exec python3 bench/compare.py'
