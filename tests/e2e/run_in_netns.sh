#!/usr/bin/env bash
# Runs a test program in a private network namespace of its own, where port
# 80 is free and nothing outside can be reached.
set -euo pipefail
exec unshare -n bash -c 'ip link set lo up && exec "$@"' _ "$@"
