#!/usr/bin/env bash
# Generated malformed messages against every command of the real program, bounded in time.
# Usage: fuzz_test.sh <quorvix binary> <work dir>; QUORV_FUZZ_SECONDS and QUORV_FUZZ_SEED adjust it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/fuzz_functional.py" "$@"
