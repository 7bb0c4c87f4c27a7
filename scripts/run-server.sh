#!/usr/bin/env bash
# Installs what building and running the server needs and is missing (no
# test or benchmark tools), builds the release binary, prepares the working
# directory (dist/, variety-diets/, normal-diets/) and starts the server on
# port 80 there. Port 80 needs root or CAP_NET_BIND_SERVICE.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

scripts/install-deps.sh --server
cmake --preset release >/dev/null
cmake --build --preset release --target writejson10

workdir=${WRITEJSON10_DIR:-$top/run}
mkdir -p "$workdir/variety-diets" "$workdir/normal-diets"
rm -rf "$workdir/dist"
cp -r "$top/dist" "$workdir/dist"

cd "$workdir"
echo "serving $workdir on port 80" >&2
exec "$top/build/release/writejson10"
