#!/usr/bin/env bash
# A hostile or broken page against the real program. Usage: hostile_test.sh <quorvix binary> <work dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/hostile_functional.py" "$@"
