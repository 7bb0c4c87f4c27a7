#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a short fuzz run,
# then the unit, integration and end-to-end tests under the sanitizers, the
# peers' suite on the release binary, then the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

scripts/fuzz-short.sh

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j2

# The peers' suite again on the release binary: its allocator gives freed
# memory back late, and the sanitizers' runs skip what measures memory.
cmake --preset release >/dev/null
cmake --build --preset release-server
ctest --preset release-peers

# The concurrency tests again, under ThreadSanitizer; only they and the server are built.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan

scripts/test-windows.sh
