#!/usr/bin/env bash
# Functional tests of the real program: a private X server (Xvfb), a private home, the program driven
# through WebKitWebDriver and from outside (xdotool, xclip).
# Usage: run.sh <quorvix binary> <build dir> [one *_functional.py to run alone]
set -euo pipefail
program=$(readlink -f "$1")
build_dir=$(readlink -f "${2:-.}")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/quorv-functional.XXXXXX)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY=$display
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
export QUORV_BUILD_DIR=$build_dir

if [ -n "${3:-}" ]; then
  python3 "$here/$3" "$program" "$work"
  exit $?
fi

status=0
python3 "$here/host_functional.py" "$program" "$work" || status=1
for extra in "$here"/*_test.sh; do
  [ -e "$extra" ] || continue
  name=$(basename "$extra" .sh)
  echo "== $name"
  # Each script gets its own home and runtime folder: what one script leaves behind (an autostart
  # entry, settings, a program still running on the single-instance socket) never meets the next.
  export HOME=$work/$name/home XDG_RUNTIME_DIR=$work/$name/run
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  bash "$extra" "$program" "$work" || status=1
done
exit $status
