#!/usr/bin/env bash
# Builds the Windows x64 program with MinGW-w64 and runs its unit tests and
# end-to-end suites under Wine. Expects scripts/install-deps.sh to have run;
# arguments go to ctest (e.g. -R e2e_browser).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows

build=$PWD/build/windows
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# A booted prefix, made once: each end-to-end namespace runs on a copy of it,
# and the unit tests on one more.
if [[ ! -f $build/wine-template/system.reg ]]; then
  rm -rf "$build/wine-template"
  WINEPREFIX=$build/wine-template wineboot --init >/dev/null 2>&1
  WINEPREFIX=$build/wine-template wineserver --wait
fi
rm -rf "$build/wine-units"
cp -a "$build/wine-template" "$build/wine-units"
export WINEPREFIX=$build/wine-units

# Started first with its output sent away: a wineserver or Wine service that
# inherits ctest's pipe keeps every test waiting for it to exit.
wineserver --persistent >/dev/null 2>&1
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null

ctest --preset windows -j2 "$@"
