#!/usr/bin/env bash
# Copy to float notification in the real program: for each fresh start, the time from an xclip copy
# of an AI answer to the float notification's window (360 x 76) being shown, read from X events.
# A second program (an earlier build) is measured in the same run, alternating, as the baseline.
# Usage: copy_to_notification.sh <quorvix binary> [baseline binary] [starts, default 5]
set -euo pipefail
program=$(readlink -f "$1")
baseline=${2:+$(readlink -f "$2")}
starts=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=private_display.sh
source "$here/private_display.sh"
work=$(mktemp -d /tmp/quorv-copy.XXXXXX)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
gcc -O2 -o "$work/window_shown" "$here/window_shown.c" -lX11

# One fresh start under a private X server and home: prints the milliseconds from copy to shown.
one_start() {
  local binary=$1 display
  start_private_display
  local home
  home=$(fresh_home)
  DISPLAY=$display HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/.config \
    XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache NO_AT_BRIDGE=1 \
    "$binary" >"$work/program.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 300); do
    DISPLAY=$display xdotool search --onlyvisible --name '^Quorvix$' >/dev/null 2>&1 && break
    sleep 0.05
  done
  sleep 3  # the panel's page pushes its settings; the watcher has read the empty clipboard
  DISPLAY=$display python3 - "$work/window_shown" <<'PY'
import subprocess, sys, time
waiter = subprocess.Popen([sys.argv[1], "360", "76", "5000"], stdout=subprocess.PIPE, text=True)
assert waiter.stdout.readline().strip() == "ready"
copied = time.monotonic_ns()
subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"# Answer\n\n- one\n- two\n",
               check=True, stderr=subprocess.DEVNULL)
shown = waiter.stdout.readline().strip()
print(f"{(int(shown) - copied) / 1e6:.0f}" if shown.isdigit() else "none")
PY
  if ! kill "$app_pid" 2>/dev/null; then
    echo "the program ended by itself; its last lines:" >&2
    tail -5 "$work/program.log" >&2
  fi
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  stop_private_display
}

summary() {
  python3 -c "
import statistics, sys
v = [float(x) for x in sys.argv[2:] if x != 'none']
missed = len(sys.argv[2:]) - len(v)
print(f'{sys.argv[1]}: median {statistics.median(v):.0f} ms, range {min(v):.0f}-{max(v):.0f} ms over {len(v)} starts'
      + (f', {missed} not shown within 5 s' if missed else '') if v else f'{sys.argv[1]}: never shown')
" "$@"
}

ours=() theirs=()
for _ in $(seq "$starts"); do
  result=$(one_start "$program"); ours+=("${result:-none}")
  if [ -n "$baseline" ]; then result=$(one_start "$baseline"); theirs+=("${result:-none}"); fi
done
summary "copy to notification, $(basename "$program")" "${ours[@]}"
[ -n "$baseline" ] && summary "baseline $baseline" "${theirs[@]}"
exit 0
