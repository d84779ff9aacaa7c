#!/usr/bin/env bash
# Host features of the real program, driven from outside: clipboard detections with xclip, the
# convert shortcut with xdotool, start at log-in on disk, saving a file.
# Usage: features_test.sh <quorvix binary> <work dir>, with DISPLAY set to a running X server and
# the private HOME / XDG_* folders of run.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/features_functional.py" "$@"
