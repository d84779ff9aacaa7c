#!/usr/bin/env bash
# Runs a Windows program under wine64 for the cross build's tests: chatter off, the build's own
# prefix (first argument), and a virtual X display when there is none, since wine gives top-level
# windows (the main loop's, the tray's) only where it has a display.
set -euo pipefail
prefix=${1:?usage: wine_run.sh <wine prefix> <program> [arguments...]}
shift
export WINEDEBUG=-all WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml="
wine=${QUORV_WINE:-/usr/lib/wine/wine64}
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$wine" "$@"
fi
exec "$wine" "$@"
