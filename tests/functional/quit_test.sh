#!/usr/bin/env bash
# Every way the program ends. Usage: quit_test.sh <quorvix binary> <work dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/quit_functional.py" "$@"
