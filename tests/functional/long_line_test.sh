#!/usr/bin/env bash
# A Markdown answer whose body is one very long line, previewed by the real program's web engine.
# Usage: long_line_test.sh <quorvix binary> <work dir>, with DISPLAY set to a running X server and
# the private HOME / XDG_* folders of run.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/long_line_functional.py" "$@"
