#!/usr/bin/env bash
# run_in_netns.sh for the Windows program under Wine. The namespace gets a
# Wine prefix and a wineserver of its own, copied from a booted template:
# the wineserver makes the sockets, so one running outside would listen in
# the host's namespace. Both start with their output sent away, so that no
# Wine process holds the test's pipes open.
set -euo pipefail
: "${W10_WINE_TEMPLATE:?the booted Wine prefix to copy}"
exec unshare -n bash -c '
  set -euo pipefail
  ip link set lo up
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d /tmp/w10-wine-XXXXXX)
  trap "wineserver -k >/dev/null 2>&1 || true; rm -rf \"\$WINEPREFIX\"" EXIT
  cp -a "$W10_WINE_TEMPLATE/." "$WINEPREFIX/"
  wineserver -p >/dev/null 2>&1
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  "$@"' _ "$@"
