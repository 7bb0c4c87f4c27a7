#!/usr/bin/env bash
# The side-by-side benchmark in one command: builds the release server and the
# load generator, installs the Node.js peer's one package, and runs the server,
# nginx and the Node.js peer in a private network namespace (root needed).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target writejson10 loadgen -j2
(cd bench && npm ci --no-audit --no-fund --loglevel=error)

exec unshare -n bash -c 'ip link set lo up && exec python3 bench/compare.py'
