#!/usr/bin/env bash
# The clipboard watcher's idle cost in the real program: CPU time (user + system) of the host
# process over one minute with a megabyte of unchanged text on the clipboard, against a baseline
# minute of the same program with an empty clipboard (each cycle then finds no text).
# Usage: watcher_idle.sh <quorvix binary> [seconds, default 60]
set -euo pipefail
# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
program=$(readlink -f "$1")
seconds=${2:-60}
work=$(mktemp -d /tmp/quorv-idle.XXXXXX)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_private_display "$work/xvfb.log"
export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/home/.cache
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs the program for `seconds` after it settled and prints its CPU milliseconds.
measure() {
  "$program" >"$work/program.log" 2>&1 &
  app_pid=$!
  sleep 8  # start-up, page load and the first detection are not idle time
  local before after
  before=$(cpu_ticks "$app_pid")
  sleep "$seconds"
  after=$(cpu_ticks "$app_pid")
  kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
  app_pid=
  echo $(( (after - before) * 1000 / $(getconf CLK_TCK) ))
}

baseline=$(measure)
python3 -c "print('# Answer\n' + '- a point of the answer with some words\n' * 27000, end='')" \
  | xclip -selection clipboard -i
loaded=$(measure)
echo "host CPU over ${seconds}s, empty clipboard (baseline): ${baseline} ms"
echo "host CPU over ${seconds}s, 1 MB text on the clipboard: ${loaded} ms"
python3 -c "
s=$seconds; b=$baseline; l=$loaded
print(f'watcher share: {(l-b)/s*60:.0f} ms per minute = {(l-b)/(s*1000)*100:.3f} % of one core'
      f' (whole host with the text: {l/(s*1000)*100:.3f} %)')"
