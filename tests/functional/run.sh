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

# Each script gets an X server of its own: a program an earlier script left running (its float
# notification, its grabbed convert shortcuts) can never meet the next one.
start_display() {
  display=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb-${display#:}.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 300); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  export DISPLAY=$display
}

# Ends the X server and waits until no copy of the program is left: without its display a program
# still running ends too, and the next script starts only once it is gone.
stop_display() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  for _ in $(seq 300); do
    pgrep -f -x "$program( .*)?" >/dev/null || return 0
    sleep 0.1
  done
  pkill -KILL -f -x "$program( .*)?" || true
}

start_display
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
  stop_display
  start_display
  bash "$extra" "$program" "$work" || status=1
done
exit $status
