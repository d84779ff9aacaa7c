#!/usr/bin/env bash
# Start to a painted page, the program against the bare WebKitGTK page host
# (../shared/measure/bare-webview.cpp) in the same run, alternating fresh starts: the time from
# launching the binary to its window's content being drawn, read from X damage events and the
# window's pixels (window_painted.c): for the program, the convert panel (900 x 680) drawn with
# its guide; for the bare host, its page (640 x 400) drawn. Each start has its own X server and home.
# Usage: start_to_painted.sh <quorvix binary> <bare page host binary> [starts, default 5]
# Also prints the CPU time (all threads, from schedstat) that the process tree and its web process
# had spent when the window was painted: a figure that other load on the machine hardly moves.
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
import os, subprocess, sys, time

def tree(root):
    """The process ids of root and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found

def cpu_ns(pid):
    """Run time of all threads of pid so far, in nanoseconds (schedstat, not 10 ms clock ticks)."""
    total = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as stat:
                    total += int(stat.read().split()[0])
            except (OSError, ValueError):
                pass
    except OSError:
        pass
    return total

def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""

waiter = subprocess.Popen([sys.argv[1], sys.argv[3], sys.argv[4], "30000"], stdout=subprocess.PIPE,
                          text=True)
assert waiter.stdout.readline().strip() == "ready"
launched = time.monotonic_ns()
app = subprocess.Popen([sys.argv[2]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
painted = waiter.stdout.readline().strip()
# CPU spent by the whole tree and by its web process up to the paint: unlike the wall time, this
# hardly moves when other work shares the machine. Read at once, so it includes at most a few
# milliseconds of what runs after the paint.
pids = tree(app.pid)
cpu = sum(cpu_ns(pid) for pid in pids)
web = sum(cpu_ns(pid) for pid in pids if name(pid).startswith("WebKitWebProces"))
if painted.isdigit():
    print(f"{(int(painted) - launched) / 1e6:.0f} {cpu / 1e6:.0f} {web / 1e6:.0f}")
else:
    print("none none none")
app.terminate()
try:
    app.wait(timeout=10)
except subprocess.TimeoutExpired:
    app.kill()
PY
  stop_private_display
}

bare_ms=() program_ms=() bare_cpu=() program_cpu=() bare_web=() program_web=()
for i in $(seq "$starts"); do
  read -r b bc bw < <(one_start "$bare" 640 400)
  read -r p pc pw < <(one_start "$program" 900 680)
  echo "start $i: bare page host ${b} ms (CPU ${bc} ms, web process ${bw} ms), program ${p} ms (CPU ${pc} ms, web process ${pw} ms)"
  bare_ms+=("$b") program_ms+=("$p") bare_cpu+=("$bc") program_cpu+=("$pc") bare_web+=("$bw") program_web+=("$pw")
done
python3 - "${bare_ms[*]}" "${program_ms[*]}" "${bare_cpu[*]}" "${program_cpu[*]}" "${bare_web[*]}" "${program_web[*]}" <<'PY'
import statistics, sys
def figures(text):
    return [float(v) for v in text.split() if v != "none"]
def line(what, bare, program):
    if not bare or not program:
        sys.exit("no start was timed")
    b, p = statistics.median(bare), statistics.median(program)
    print(f"median {what}: bare page host {b:.0f} ms ({min(bare):.0f}-{max(bare):.0f}), "
          f"program {p:.0f} ms ({min(program):.0f}-{max(program):.0f}), ratio {p / b:.2f}")
line("start to painted", figures(sys.argv[1]), figures(sys.argv[2]))
line("CPU to painted, all processes", figures(sys.argv[3]), figures(sys.argv[4]))
line("CPU to painted, web process", figures(sys.argv[5]), figures(sys.argv[6]))
PY
