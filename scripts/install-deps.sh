#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need, on Debian 12 as
# root; with --server, only what building and running the release server
# needs. Idempotent: asks apt and npm only when something is missing.
set -euo pipefail

server_packages=(
  g++ cmake ninja-build            # the build
  libasio-dev libssl-dev           # networking, SHA-1 and Base64
  libjemalloc-dev                  # the release server's allocator
  media-types                      # /etc/mime.types, the registered media types
  tzdata                           # time zones from files, for the warnings' time stamps
)

packages=(
  "${server_packages[@]}"
  googletest libgtest-dev          # unit and integration tests
  libbenchmark-dev rapidjson-dev   # micro-benchmarks (RapidJSON as the yardstick only)
  clang libclang-rt-14-dev         # libFuzzer targets
  python3 python3-websockets curl  # end-to-end clients
  iproute2 util-linux procps       # private network namespaces for end-to-end tests
  chromium                         # the browser end-to-end test of the front end
  systemd                          # systemd-analyze checks the service unit
  nginx strace                     # the side-by-side benchmark's file peer, fsync share
  h2o                              # the side-by-side benchmark's second file peer
  g++-mingw-w64-x86-64-posix       # the Windows x64 build (posix threads for std::thread)
  wine64 wine                      # its tests under Wine (wine adds wine, wineserver, wineboot)
)

server_only=0
if [[ ${1:-} == --server ]]; then
  server_only=1
  packages=("${server_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  apt-get update
  # The nginx and h2o packages would start a server of their own on port 80,
  # where this server listens: policy-rc.d forbids starting them now, and they
  # are not enabled for later boots. The benchmark runs them by itself.
  policy=/usr/sbin/policy-rc.d
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  for service in nginx h2o; do
    if [[ " ${missing[*]} " == *" $service "* ]] && command -v systemctl >/dev/null; then
      systemctl disable "$service" >/dev/null 2>&1 || true
    fi
  done
fi

((server_only)) && exit 0

# Node and npm run the browser test and the benchmark's Node.js peer; a node
# that came from elsewhere is kept.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "installing: nodejs npm" >&2
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nodejs npm
fi

# The browser test's npm packages, exactly as locked. The browser itself is
# Debian's chromium: nothing is downloaded besides the packages.
cd "$(dirname "$0")/.."
if ! cmp -s package-lock.json node_modules/.installed-lock.json; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.installed-lock.json
fi
