#!/usr/bin/env bash
# Runs every test: the host and service GoogleTest suites (address and undefined sanitizers), the
# functional tests of the real program under Xvfb, the Windows backend's tests under wine64, the
# web interface's Vitest suites and its Playwright tests in Chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

# The Windows backend, cross-built with mingw-w64: its facility tests, the resource check and the
# installer run under wine64 (a few minutes on two cores).
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows

cd web
npx tsc --noEmit -p .
npm test --silent
if grep -q '"e2e"' package.json; then npm run e2e --silent; fi
if grep -q '"test:service"' package.json; then
  QUORV_SERVICE_BIN="$root/build/ci/service/quorvix-service" npm run test:service --silent
fi
