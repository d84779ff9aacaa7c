#!/usr/bin/env bash
# Copies seen as they happen (the clipboard's change notices) and the float notification sharing
# the panel's web process, in the real program.
# Usage: copy_notice_test.sh <quorvix binary> <work dir>, with DISPLAY set to a running X server and
# the private HOME / XDG_* folders of run.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/copy_notice_functional.py" "$@"
