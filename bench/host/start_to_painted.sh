#!/usr/bin/env bash
# Start to a painted page, the program against the bare WebKitGTK page host
# (../shared/measure/bare-webview.cpp) in the same run, alternating fresh starts: the time from
# launching the binary to its window's content being drawn, read from X damage events and the
# window's pixels (window_painted.c): for the program, the convert panel (900 x 680) drawn with
# its guide; for the bare host, its page (640 x 400) drawn. Each start has its own X server and home.
# Usage: start_to_painted.sh <quorvix binary> <bare page host binary> [starts, default 5]
set -euo pipefail
program=$(readlink -f "$1")
bare=$(readlink -f "$2")
starts=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=private_display.sh
source "$here/private_display.sh"
work=$(mktemp -d /tmp/quorv-start.XXXXXX)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
gcc -O2 -o "$work/window_painted" "$here/window_painted.c" -lX11 -lXext -lXdamage

# One fresh start: prints the milliseconds from launch to the window drawn, or "none".
one_start() {
  local binary=$1 width=$2 height=$3 display
  start_private_display
  local home
  home=$(fresh_home)
  DISPLAY=$display HOME=$home XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1 HOLD_MS=600000 \
    python3 - "$work/window_painted" "$binary" "$width" "$height" <<'PY'
import subprocess, sys, time
waiter = subprocess.Popen([sys.argv[1], sys.argv[3], sys.argv[4], "30000"], stdout=subprocess.PIPE,
                          text=True)
assert waiter.stdout.readline().strip() == "ready"
launched = time.monotonic_ns()
app = subprocess.Popen([sys.argv[2]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
painted = waiter.stdout.readline().strip()
print(f"{(int(painted) - launched) / 1e6:.0f}" if painted.isdigit() else "none")
app.terminate()
try:
    app.wait(timeout=10)
except subprocess.TimeoutExpired:
    app.kill()
PY
  stop_private_display
}

bare_ms=() program_ms=()
for i in $(seq "$starts"); do
  b=$(one_start "$bare" 640 400)
  p=$(one_start "$program" 900 680)
  echo "start $i: bare page host ${b} ms, program ${p} ms"
  bare_ms+=("$b")
  program_ms+=("$p")
done
python3 - "${bare_ms[*]}" "${program_ms[*]}" <<'PY'
import statistics, sys
def figures(text):
    return [float(v) for v in text.split() if v != "none"]
bare, program = figures(sys.argv[1]), figures(sys.argv[2])
if not bare or not program:
    sys.exit("no start was timed")
b, p = statistics.median(bare), statistics.median(program)
print(f"median: bare page host {b:.0f} ms ({min(bare):.0f}-{max(bare):.0f}), "
      f"program {p:.0f} ms ({min(program):.0f}-{max(program):.0f}), ratio {p / b:.2f}")
PY
