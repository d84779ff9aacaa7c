#!/usr/bin/env bash
# A copy made inside the real program is not offered back to the user.
# Usage: own_copy_test.sh <quorvix binary> <work dir>, with DISPLAY set to a running X server and
# the private HOME / XDG_* folders of run.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/own_copy_functional.py" "$@"
