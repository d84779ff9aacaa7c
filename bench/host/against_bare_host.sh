#!/usr/bin/env bash
# The program against the bare WebKitGTK page host (../shared/measure/bare-webview.cpp), in the same
# run, alternating: time to a visible window, memory (PSS) and process count of the whole process
# tree with both of the program's windows open (an answer is copied to bring up the float
# notification, which is then hidden again as the user would), and idle CPU over IDLE seconds,
# split by process (host, web, network) to show where it goes. An earlier build of the program, when
# given, runs in the same rounds, so a change is seen against the same bare host figures.
# Usage: against_bare_host.sh <quorvix binary> <bare page host binary> [IDLE=60] [PAIRS=2]
#        [earlier quorvix binary]
set -euo pipefail
# shellcheck source=private_display.sh
source "$(dirname "$0")/private_display.sh"
program=$(readlink -f "$1")
bare=$(readlink -f "$2")
idle=${3:-60}
pairs=${4:-2}
earlier=${5:+$(readlink -f "$5")}
work=$(mktemp -d /tmp/quorv-bare.XXXXXX)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Per process of the tree under PID: "pid name pss_kb tid:cpu_ns,..." lines. CPU time is each
# thread's run time in /proc/PID/task/TID/schedstat (nanoseconds): clock ticks (10 ms) are too
# coarse for a process that is idle at a few milliseconds a minute. Compared thread by thread, a
# thread that ends within the window loses its last part, so the figure is a lower bound.
tree_figures() {
  python3 - "$1" <<'PY'
import os, sys
kids = {}
for d in os.listdir("/proc"):
    if d.isdigit():
        try:
            s = open(f"/proc/{d}/stat").read()
            kids.setdefault(int(s[s.rindex(")") + 2:].split()[1]), []).append(int(d))
        except (OSError, ValueError):
            pass
todo = [int(sys.argv[1])]
while todo:
    p = todo.pop()
    todo.extend(kids.get(p, []))
    try:
        s = open(f"/proc/{p}/stat").read()
        name = s[s.index("(") + 1:s.rindex(")")]
        threads = []
        for t in os.listdir(f"/proc/{p}/task"):
            try:
                threads.append(f"{t}:{open(f'/proc/{p}/task/{t}/schedstat').read().split()[0]}")
            except (OSError, IndexError):
                pass
        pss = 0
        for line in open(f"/proc/{p}/smaps_rollup"):
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
        print(p, name.replace(" ", "_"), pss, ",".join(threads) or "-")
    except OSError:
        pass
PY
}

one_run() {
  local label=$1 title=$2 binary=$3 display
  start_private_display
  export DISPLAY=$display
  local home
  home=$(fresh_home)
  local t0 shown=none float=-
  t0=$(date +%s%N)
  HOME=$home XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1 HOLD_MS=600000 "$binary" >/dev/null 2>&1 &
  app_pid=$!
  for _ in $(seq 600); do
    if xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then
      shown=$(( ($(date +%s%N) - t0) / 1000000 )); break
    fi
    sleep 0.02
  done
  if [ "$label" != bare ]; then
    sleep 2
    printf '# Answer\n\n- one\n- two\n' | xclip -selection clipboard -i 2>/dev/null
    float="not shown"
    for _ in $(seq 100); do
      if xdotool search --onlyvisible --name '^$' >/dev/null 2>&1; then float=shown; break; fi
      sleep 0.05
    done
  fi
  sleep 8  # page loads and the float notification's countdown are not idle time
  tree_figures "$app_pid" >"$work/before"
  sleep "$idle"
  tree_figures "$app_pid" >"$work/after"
  kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
  app_pid=
  stop_private_display
  python3 - "$label" "$shown" "$idle" "$work/before" "$work/after" "$float" <<'PY'
import sys
label, shown, idle = sys.argv[1], sys.argv[2], float(sys.argv[3])
float_note = "" if sys.argv[6] == "-" else f", float notification {sys.argv[6]}"
def read(path):
    figures = {}
    for line in open(path):
        pid, name, pss, threads = line.split()
        run = dict(t.split(":") for t in threads.split(",") if ":" in t)
        figures[int(pid)] = (name, {tid: int(ns) for tid, ns in run.items()}, int(pss))
    return figures
before, after = read(sys.argv[4]), read(sys.argv[5])
parts, total_cpu, total_pss = [], 0.0, 0
for pid, (name, threads, pss) in after.items():
    earlier = before.get(pid, (name, {}, 0))[1]
    ran_ns = sum(ns - earlier.get(tid, 0) for tid, ns in threads.items())
    cpu = ran_ns / 1e9 / idle * 100
    total_cpu += cpu
    total_pss += pss
    parts.append(f"{name} {cpu:.3f}% {pss / 1024:.0f}MB")
print(f"{label}: visible {shown} ms{float_note}, pss {total_pss / 1024:.0f} MB, procs {len(after)}, "
      f"idle {total_cpu:.3f} % of a core  [{'; '.join(parts)}]")
PY
}

for _ in $(seq "$pairs"); do
  one_run bare Baseline "$bare"
  one_run program '^Quorvix$' "$program"
  if [ -n "$earlier" ]; then one_run earlier '^Quorvix$' "$earlier"; fi
done
