# Sourced by the host benchmarks: each start gets an X server and a home of its own, so no earlier
# start's windows, settings or clipboard owner can touch the figures.

# Starts Xvfb on the first free display from :150 and waits until it answers; sets `display` and
# `xvfb_pid` (the scripts' clean-up kills it). Optional argument: where Xvfb's output goes.
start_private_display() {
  local n log=${1:-/dev/null}
  display=
  for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display between :150 and :199" >&2; return 1; }
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
}

stop_private_display() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# Prints a new, empty home folder under $work with a private runtime folder and a Downloads folder.
fresh_home() {
  local home=$work/home-$RANDOM$RANDOM
  mkdir -p "$home/run" "$home/Downloads" && chmod 700 "$home/run"
  echo "$home"
}
