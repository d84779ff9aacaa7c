#!/usr/bin/env bash
# Sets up, builds and starts Quorvix together with the reference conversion service on loopback.
# The service keeps its data in ~/.local/share/quorvix-service; stop both with Ctrl+C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target quorvix quorvix-service
data=${XDG_DATA_HOME:-$HOME/.local/share}/quorvix-service
mkdir -p "$data"
service=""
if [ -x build/release/service/quorvix-service ]; then
  build/release/service/quorvix-service --data-dir "$data" &
  service=$!
  trap 'kill $service 2>/dev/null || true' EXIT
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting the program under Xvfb" >&2
  xvfb-run -a build/release/src/quorvix "$@"
else
  build/release/src/quorvix "$@"
fi
