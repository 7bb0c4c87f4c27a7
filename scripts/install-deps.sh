#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need, on Debian 12 as
# root. Idempotent: asks apt only when a package is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build            # the build
  libasio-dev libssl-dev           # networking, SHA-1 and Base64
  googletest libgtest-dev          # unit and integration tests
  libbenchmark-dev rapidjson-dev   # micro-benchmarks (RapidJSON as the yardstick only)
  clang libclang-rt-14-dev         # libFuzzer targets
  python3 python3-websockets curl  # end-to-end clients
  iproute2 util-linux procps       # private network namespaces for end-to-end tests
  chromium                         # the browser end-to-end test of the front end
  media-types                      # /etc/mime.types, the registered media types
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
